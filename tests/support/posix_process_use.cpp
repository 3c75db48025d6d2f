/*
 * Counts the process's threads and its held memory from /proc, or takes the sanitizer allocator's
 * live bytes when built under one, and lifts the open-descriptor soft limit to the hard one.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/process_use.h"

namespace lumivane::testing {

int thread_count() {
    int n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
std::size_t held_bytes() {
    return __sanitizer_get_current_allocated_bytes();
}
#else
std::size_t held_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // VmRSS is given in kB; stoull skips the blanks before the number and stops at the unit.
        if (line.starts_with("VmRSS:"))
            return std::stoull(line.substr(6)) * 1024;  // "VmRSS:   123456 kB"
    }
    // A missing line reads as 0.
    return 0;
}
#endif

void raise_descriptor_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace lumivane::testing

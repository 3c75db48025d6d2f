/*
 * Wraps POSIX and Linux calls: environment lookup, random bytes from getrandom, detached and
 * joined threads, the running executable's path, path resolution, local time, and file writing.
 * Failures raise SystemError through raise_last_error or raise_system_error with the errno of the
 * failed call. detail::write_new_file and detail::move_over can be paired, because rename replaces
 * its target in one step. When write_new_file fails after creating its file, it removes that file.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>

#include "lumivane/base/os.h"
#include "lumivane/base/system_error.h"

namespace lumivane {

std::optional<std::string> env(const char* name) {
    // The value is copied into a std::string. A variable that is set but empty gives an empty
    // string, not nullopt.
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

void random_bytes(std::span<std::byte> out) {
    while (!out.empty()) {
        // getrandom may fill less than asked, so the loop moves past what it got and asks again
        // for the rest. Flags 0 wait until the system's random pool is ready.
        const ssize_t n = getrandom(out.data(), out.size(), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raise_last_error("getrandom");
        }
        out = out.subspan(static_cast<std::size_t>(n));
    }
}

void start_detached(std::function<void()> work) {
    std::thread(std::move(work)).detach();
}

// The thread starts here, and the destructor joins it, so destroying a JoinedThread waits for
// `work` to end.
JoinedThread::JoinedThread(std::function<void()> work)
    : native_(new std::thread(std::move(work))) {}

JoinedThread::~JoinedThread() {
    if (auto* thread = static_cast<std::thread*>(native_)) {
        thread->join();
        delete thread;
    }
}

std::filesystem::path own_exe() {
    // /proc/self/exe is Linux's link to the running executable. read_symlink throws
    // std::filesystem::filesystem_error when the link cannot be read.
    return std::filesystem::read_symlink("/proc/self/exe");
}

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
    // With a null buffer, realpath mallocs its result, hence std::free as the deleter. A failure
    // such as a missing path gives null, which becomes nullopt.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved)
        return std::nullopt;
    return std::filesystem::path(resolved.get());
}

std::tm local_time(std::time_t t) {
    std::tm out{};
    // localtime_r writes into `out` rather than a shared static buffer.
    if (!localtime_r(&t, &out))
        raise_last_error("localtime_r");
    return out;
}

void detail::write_new_file(const std::filesystem::path& path, std::string_view bytes,
                            Flush flush) {
    // O_TRUNC empties any existing file. The mode 0666 is narrowed by the process umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        raise_system_error("creating " + path.string(), errno);
    // Closes and removes the partial file before raising. Each caller passes errno read before
    // close and unlink can change it.
    const auto fail = [&](const char* what, int code) {
        ::close(fd);
        ::unlink(path.c_str());
        raise_system_error(what + (" " + path.string()), code);
    };
    for (std::string_view rest = bytes; !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("writing", errno);
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (flush == Flush::to_disk && ::fsync(fd) != 0)
        fail("flushing", errno);
    if (::close(fd) != 0) {
        // errno is saved here because unlink below may overwrite it.
        const int code = errno;
        ::unlink(path.c_str());
        raise_system_error("closing " + path.string(), code);
    }
}

void detail::move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int code = errno;
        raise_system_error("replacing " + to.string(), code);
    }
}

}  // namespace lumivane

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "lumivane/base/os.h"

namespace lumivane {
namespace {

[[noreturn]] void raise_error(std::string_view what, int code) {
    throw std::runtime_error(std::string(what) + " failed: " + std::to_string(code) + " " +
                             std::strerror(code));
}

}  // namespace

std::optional<std::string> env(const char* name) {
    if (const char* value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

void random_bytes(std::span<std::byte> out) {
    while (!out.empty()) {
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

std::filesystem::path own_exe() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved)
        return std::nullopt;
    return std::filesystem::path(resolved.get());
}

std::tm local_time(std::time_t t) {
    std::tm out{};
    if (!localtime_r(&t, &out))
        raise_last_error("localtime_r");
    return out;
}

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    const std::filesystem::path tmp = std::filesystem::path(target).replace_extension(".tmp");
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        raise_error("creating " + tmp.string(), errno);
    const auto fail = [&](const char* what) {
        const int code = errno;
        ::close(fd);
        raise_error(what + (" " + tmp.string()), code);
    };
    for (std::string_view rest = bytes; !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("writing");
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Without this the rename can reach the disk before the data, and a crash would leave an
    // empty file in the target's place.
    if (::fsync(fd) != 0)
        fail("flushing");
    if (::close(fd) != 0)
        raise_error("closing " + tmp.string(), errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0)
        raise_error("replacing " + target.string(), errno);
}

void raise_last_error(std::string_view what) {
    raise_error(what, errno);
}

}  // namespace lumivane

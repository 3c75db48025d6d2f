// The little operating-system access the portable units need: the environment, cryptographic
// random bytes, the local time, threads, the running executable's path, and files read whole or
// replaced whole and durably. Each platform file defines these functions; failures raise
// SystemError (system_error.h).
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumivane {

// The value of an environment variable as UTF-8; none when it is not set (an empty value is set).
std::optional<std::string> env(const char* name);

// Fills `out` from the operating system's cryptographic random source.
void random_bytes(std::span<std::byte> out);

// The broken-down local time of `t`.
std::tm local_time(std::time_t t);

// Runs `work` on a new thread that nobody waits for; raises when no thread can be made. The
// update check's thread and the JPEG encoder's kept threads are made so. (On Windows the system's
// own threads: now and then a detached std::thread of the mingw runtime never runs at all.)
void start_detached(std::function<void()> work);

// A thread of the same kind as start_detached's whose owner waits for its end: the destructor
// returns once the thread has ended, its own last steps included, so that nothing of it still runs
// while its owner goes or the process ends. The HTTP server's threads are made so. Raises when no
// thread can be made.
class JoinedThread {
  public:
    explicit JoinedThread(std::function<void()> work);
    JoinedThread(JoinedThread&& other) noexcept : native_(std::exchange(other.native_, nullptr)) {}
    JoinedThread& operator=(JoinedThread&&) = delete;
    ~JoinedThread();

  private:
    void* native_;  // the thread's handle on Windows, a std::thread elsewhere
};

// The full path of the running executable, however long. Raises SystemError when the system cannot
// say.
std::filesystem::path own_exe();

// The full path by which the system reaches an existing file or folder: every link followed, "."
// and ".." folded; none when nothing is there or it cannot be reached.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

// The bytes of a file; none when it cannot be read (missing, a folder, no access, ...).
std::optional<std::string> read_file(const std::filesystem::path& path);

// Writes `bytes` to `path`, creating or replacing the file. When it cannot, the file is removed
// and the error raised with the system's reason.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Whether a write waits until its bytes are on the disk before it returns.
enum class Flush { to_disk, none };

// Replaces `target` whole with `bytes`: the bytes go to the sibling with the extension ".tmp",
// which then takes the target's place in one step, so a reader finds the old content or the new
// one, never a mix, also after the program was killed. With Flush::to_disk the bytes reach the
// disk before the rename, so that a power cut cannot leave an empty file in the target's place
// either. When writing or replacing fails the ".tmp" file is removed, the target keeps its old
// content, and the error is raised with the system's reason.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           Flush flush = Flush::to_disk);

namespace detail {

// Per platform: creates or empties `path`, writes `bytes` into it and, with Flush::to_disk, waits
// until they are on the disk. A failure removes the file and raises with the system's reason.
void write_new_file(const std::filesystem::path& path, std::string_view bytes, Flush flush);

// Per platform: moves the file `from` over `to` in one step; raises with the system's reason.
void move_over(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace detail

// `args` joined by blanks and quoted so that the Microsoft C runtime splits them back into the
// same list: an argument that is empty or holds a blank or a tab goes in double quotes, a double
// quote gets a backslash, and a run of backslashes before a double quote is doubled.
std::string command_line(const std::vector<std::string>& args);

// Paths to and from UTF-8 text, the program's one encoding for text.
inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}
inline std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace lumivane

/*
 * Carries out the portable calls of os.h with the Windows API: environment variables, random
 * bytes, threads, the program's own file, a path's final name, local time, and writing and
 * replacing files. Text passes through wide and narrow at each call, since the program keeps UTF-8
 * and these calls take UTF-16. A failure of the system is raised as a SystemError with the call's
 * own code. Where the size an answer needs is unknown beforehand, the buffer starts small and
 * grows until the answer fits.
 */
#include <windows.h>
// bcrypt.h needs the types of windows.h
#include <bcrypt.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "lumivane/base/os.h"
#include "lumivane/base/system_error.h"
#include "lumivane/base/win32_text.h"

namespace lumivane {

// Returns nullopt for an unset variable, "" for one set to nothing, else its value in UTF-8. A
// buffer that is too small gets back the length the value needs, counting its terminating null, so
// one resize normally suffices; the loop covers a value that grows in between.
std::optional<std::string> env(const char* name) {
    const std::wstring key = wide(name);
    std::vector<wchar_t> buffer(256);
    for (;;) {
        // Cleared first, so that a 0 answer with no error set reads as an empty value and not as a
        // code left over from an earlier call.
        SetLastError(ERROR_SUCCESS);
        const DWORD n =
            GetEnvironmentVariableW(key.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        // 0 means unset or set to the empty text; only the error code tells them apart.
        if (n == 0)
            return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                            : std::optional<std::string>("");
        // A value that fits comes back as its length without the null, e.g. "abc" in 256 slots
        // gives 3.
        if (n < buffer.size())
            return narrow(std::wstring_view(buffer.data(), n));
        buffer.resize(n);
    }
}

// With BCRYPT_USE_SYSTEM_PREFERRED_RNG the algorithm handle must be null; the flag chooses the
// generator.
void random_bytes(std::span<std::byte> out) {
    const NTSTATUS status =
        BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()),
                        static_cast<ULONG>(out.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status))
        raise_system_error("BCryptGenRandom", status);
}

namespace {

// A new thread of the system's own that runs `work`; its handle is the caller's to close.
HANDLE start_thread(std::function<void()> work) {
    // The function moves to the heap because the thread outlives this call; its pointer is the one
    // parameter the thread routine gets.
    auto job = std::make_unique<std::function<void()>>(std::move(work));
    // A lambda without captures converts to the plain function pointer CreateThread takes; it
    // takes ownership back, so the job is freed when the work returns.
    const auto run = [](void* param) -> DWORD {
        const std::unique_ptr<std::function<void()>> job(
            static_cast<std::function<void()>*>(param));
        (*job)();
        return 0;
    };
    HANDLE thread = CreateThread(nullptr, 0, run, job.get(), 0, nullptr);
    // On failure the unique_ptr still owns the job and frees it as raise_last_error unwinds.
    if (!thread)
        raise_last_error("CreateThread");
    job.release();  // the thread owns it now
    return thread;
}

}  // namespace

// Closing the handle does not stop the thread; it only gives up the means to wait for it.
void start_detached(std::function<void()> work) {
    CloseHandle(start_thread(std::move(work)));
}

JoinedThread::JoinedThread(std::function<void()> work) : native_(start_thread(std::move(work))) {}

// Waits for the work to finish before closing the handle, so the thread never outlives this
// object; a null native_ holds no thread.
JoinedThread::~JoinedThread() {
    if (native_) {
        WaitForSingleObject(native_, INFINITE);
        CloseHandle(native_);
    }
}

// A name cut short fills the buffer exactly, so the buffer doubles from MAX_PATH (260, 520, 1040,
// ...) until the answer is shorter than it.
std::filesystem::path own_exe() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            raise_last_error("GetModuleFileNameW");
        if (n < path.size()) {  // a name cut short fills the whole buffer
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Returns an absolute path with links resolved, or nullopt when the path cannot be opened or its
// name cannot be read. Access 0 asks for no rights to the contents, and FILE_FLAG_BACKUP_SEMANTICS
// lets folders open too.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path) {
    // Opening the file is what follows its links; its handle then knows its final name.
    const HANDLE file =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    constexpr DWORD FLAGS = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
    std::wstring name(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), FLAGS);
    // When the buffer is too small the answer is the size needed, counting the null, so one retry
    // at that size fits; the check below still refuses a second answer that does not fit.
    if (n >= name.size()) {
        name.resize(n);
        n = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()), FLAGS);
    }
    CloseHandle(file);
    if (n == 0 || n >= name.size())
        return std::nullopt;
    name.resize(n);
    // "\\?\C:\..." and "\\?\UNC\server\..." in the form other calls take.
    if (name.starts_with(L"\\\\?\\UNC\\"))
        name.replace(0, 8, L"\\\\");
    else if (name.starts_with(L"\\\\?\\"))
        name.erase(0, 4);
    return std::filesystem::path(name);
}

// localtime_s writes into the caller's own struct rather than a shared one, so threads cannot
// overwrite each other's result.
std::tm local_time(std::time_t t) {
    std::tm out{};
    if (const errno_t code = localtime_s(&out, &t))
        throw std::runtime_error("localtime_s failed: " + std::to_string(code));
    return out;
}

// Creates or truncates `path` and writes all of `bytes`, flushing to disk when asked. Any failure
// after creation deletes the partial file before raising, so no half-written file stays under the
// name.
void detail::write_new_file(const std::filesystem::path& path, std::string_view bytes,
                            Flush flush) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        raise_last_error("creating " + utf8(path));
    // Reads the error code before CloseHandle and DeleteFileW can overwrite it.
    const auto fail = [&](const char* what) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        DeleteFileW(path.c_str());
        raise_system_error(what + (" " + utf8(path)), code);
    };
    for (std::string_view rest = bytes; !rest.empty();) {
        DWORD written = 0;
        // At most 1 GiB per call, since WriteFile takes a 32-bit count; a short write leaves the
        // rest for the next turn.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 30));
        if (!WriteFile(file, rest.data(), chunk, &written, nullptr))
            fail("writing");
        rest.remove_prefix(written);
    }
    if (flush == Flush::to_disk && !FlushFileBuffers(file))
        fail("flushing");
    // A failed close can still mean lost data, so it too deletes the file.
    if (!CloseHandle(file)) {
        const DWORD code = GetLastError();
        DeleteFileW(path.c_str());
        raise_system_error("closing " + utf8(path), code);
    }
}

void detail::move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    // One rename replaces `to` whole; MOVEFILE_WRITE_THROUGH makes the call return only once the
    // move is on disk.
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        raise_last_error("replacing " + utf8(to));
}

}  // namespace lumivane

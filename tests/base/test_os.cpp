/*
 * Checks the operating-system helpers: start_detached, command_line quoting, random_bytes,
 * read_file, write_file_atomically and write_file, own_exe and the UTF-8 path conversions. The
 * writing tests make a step fail on purpose: a folder stands where the temporary or the target
 * goes, RLIMIT_FSIZE stops a write halfway on POSIX, or an open handle blocks the replace on
 * Windows. In each case the target must keep its old content and no temporary may be left. On
 * Windows, own_exe runs with GetModuleFileNameW swapped through ImportPatch for functions that
 * imitate a long path or a refusal.
 */
#include "lumivane/base/os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "lumivane/base/system_error.h"
#include "tests/support/files.h"

#ifdef _WIN32
#include <windows.h>

#include "tests/desktop/import_patch.h"
#else
#include <sys/resource.h>

#include <csignal>
#endif

namespace lumivane {
namespace {

namespace fs = std::filesystem;

// An empty folder of the test's own.
fs::path fresh_folder(const char* name) {
    const fs::path folder = fs::path(LUMIVANE_TEST_OUT) / "os" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST(Os, DetachedWorkRunsOnItsOwnThreadEveryTime) {
    constexpr int JOBS = 2000;
    std::atomic<int> ran{0};
    std::atomic<bool> elsewhere{true};
    const std::thread::id here = std::this_thread::get_id();
    // 2000 jobs, each of which must run off the test's own thread. elsewhere is only ever set to
    // false, so a single job on this thread fails the test.
    for (int i = 0; i < JOBS; ++i)
        start_detached([&] {
            if (std::this_thread::get_id() == here)
                elsewhere = false;
            ++ran;
        });
    // If eventually gives up, the count check below reports how many jobs ran.
    testing::eventually([&] { return ran == JOBS; });
    EXPECT_EQ(ran, JOBS);
    EXPECT_TRUE(elsewhere);
}

TEST(Os, CommandLinesAreQuotedForTheCRuntimesSplit) {
    const struct {
        std::vector<std::string> args;
        const char* line;
    } cases[] = {
        {{"C:\\Program Files\\Lumivane\\Lumivane.exe", "--ui", "http://127.0.0.1:1/?t=a-_"},
         "\"C:\\Program Files\\Lumivane\\Lumivane.exe\" --ui http://127.0.0.1:1/?t=a-_"},
        {{"explorer", ""}, "explorer \"\""},
        {{"a\tb", "say \"hi\""}, "\"a\tb\" \"say \\\"hi\\\"\""},
        {{"C:\\dir with blanks\\"}, "\"C:\\dir with blanks\\\\\""},
        {{"back\\\\\"quote"}, "back\\\\\\\\\\\"quote"},
        {{"plain\\path\\"}, "plain\\path\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(command_line(c.args), c.line);
}

TEST(Os, RandomBytesDiffer) {
    std::array<std::byte, 32> a{}, b{};
    random_bytes(a);
    random_bytes(b);
    // Two 32-byte draws should not match by chance.
    EXPECT_NE(a, b);
}

// Every byte as it stands, whatever the size against the reader's chunks; nothing of a file
// that is not there or is a folder.
TEST(Os, ReadFileGivesTheBytesOrNothing) {
    const fs::path folder = fresh_folder("read");
    std::string bytes;
    // Byte i is i*7 mod 256. Since 7 and 256 share no factor, every run of 256 bytes holds each
    // byte value once.
    for (int i = 0; i < 100000; ++i)
        bytes += static_cast<char>(i * 7 % 256);  // NUL, CR, LF and 0x1A among them
    // The sizes cover an empty file, one byte, and one byte either side of 16384.
    for (const std::size_t size : {0, 1, 16383, 16384, 16385, 100000}) {
        const fs::path file = folder / std::to_string(size);
        {
            std::ofstream out(file, std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(size));
        }
        EXPECT_EQ(read_file(file), bytes.substr(0, size)) << size << " bytes";
    }
    EXPECT_EQ(read_file(folder / "missing"), std::nullopt);
    // Both a missing path and a folder give nullopt rather than raising.
    EXPECT_EQ(read_file(folder), std::nullopt);
}

TEST(Os, WriteFileAtomicallyReplacesWholeAndLeavesNoTemporary) {
    const fs::path folder = fresh_folder("atomic");
    const fs::path target = folder / "state.json";
    write_file_atomically(target, "first");
    // The bytes arrive as given, CR LF included, and the second write replaces the first.
    write_file_atomically(target, "second\r\n");
    EXPECT_EQ(testing::read_file(target), "second\r\n");
    // The temporary takes the target's name with .tmp in place of its extension, as the other
    // tests also show, and must be gone after success.
    EXPECT_FALSE(fs::exists(folder / "state.tmp"));
}

TEST(Os, AFailedWriteRaisesAndKeepsTheTarget) {
    const fs::path folder = fs::path(LUMIVANE_TEST_OUT) / "os" / "blocked";
    fs::remove_all(folder);
    fs::create_directories(folder / "config.tmp");  // the temporary file cannot be made
    const fs::path target = folder / "config.json";
    std::ofstream(target, std::ios::binary) << "old";
    // When the temporary cannot be created, the call raises and the target keeps "old".
    EXPECT_THROW(write_file_atomically(target, "new"), std::runtime_error);
    EXPECT_EQ(testing::read_file(target), "old");
}

TEST(Os, AFailedReplaceRaisesAndLeavesTheTargetAlone) {
    const fs::path folder = fs::path(LUMIVANE_TEST_OUT) / "os" / "occupied";
    fs::remove_all(folder);
    fs::create_directories(folder / "history.json");  // a folder with content cannot be replaced
    std::ofstream(folder / "history.json" / "kept", std::ios::binary) << "kept";
    // The rename over a non-empty folder fails. The folder's content stays and the temporary
    // written before is removed.
    EXPECT_THROW(write_file_atomically(folder / "history.json", "new"), std::runtime_error);
    EXPECT_EQ(testing::read_file(folder / "history.json" / "kept"), "kept");
    EXPECT_FALSE(fs::exists(folder / "history.tmp"));
}

#ifndef _WIN32
// A write that stops halfway, as on a full disk: here the process may not make files larger than
// a few bytes.
class FileSizeLimit {
  public:
    // Only the soft limit is lowered. Ignoring SIGXFSZ makes a write past the limit fail with
    // EFBIG instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = before_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Puts back the limit and the signal handler when the scope ends, so later code writes freely.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, old_handler_);
    }

  private:
    // The limits read at construction, kept for the destructor.
    rlimit before_{};
    void (*old_handler_)(int);
};

TEST(Os, AWriteThatStopsHalfwayLeavesNoFileBehindAndSaysWhy) {
    const fs::path folder = fresh_folder("halfway");
    const fs::path target = folder / "history.json";
    std::ofstream(target, std::ios::binary) << "old";
    const std::string bytes(4096, 'x');
    // Three writers: atomic with the default flush, atomic with Flush::none, and plain write_file
    // to a new file. Each must fail in the same way.
    for (const auto& write :
         {std::function<void()>([&] { write_file_atomically(target, bytes); }),
          std::function<void()>([&] { write_file_atomically(target, bytes, Flush::none); }),
          std::function<void()>([&] { write_file(folder / "a.jpg", bytes); })}) {
        std::string message;
        {
            // Scoped so that the limit is lifted before the checks and the next writer.
            const FileSizeLimit limit(100);
            try {
                write();
            } catch (const std::runtime_error& e) {
                message = e.what();
            }
        }
        // The message must hold EFBIG's value and its strerror text after "failed:".
        EXPECT_NE(message.find("failed: " + std::to_string(EFBIG) + " " + std::strerror(EFBIG)),
                  std::string::npos)
            << message;
        EXPECT_EQ(testing::read_file(target), "old");
        EXPECT_FALSE(fs::exists(folder / "history.tmp"));
        // write_file removes the partial file too, not only the atomic writes.
        EXPECT_FALSE(fs::exists(folder / "a.jpg"));
    }
}
#endif

#ifdef _WIN32
// Windows refuses to replace a file that another program holds open without delete sharing (as
// the C runtime opens files): the error must reach the caller and the old content stay whole.
TEST(Os, AFailedReplaceRaisesAndKeepsTheTarget) {
    // While holder keeps the file open the replace fails; once it closes, the same call succeeds.
    const fs::path folder = fresh_folder("held");
    const fs::path target = folder / "history.json";
    std::ofstream(target, std::ios::binary) << "old";
    {
        std::ifstream holder(target, std::ios::binary);
        ASSERT_TRUE(holder.is_open());
        EXPECT_THROW(write_file_atomically(target, "new"), std::runtime_error);
    }
    EXPECT_EQ(testing::read_file(target), "old");
    write_file_atomically(target, "new");
    EXPECT_EQ(testing::read_file(target), "new");
}

// Stand in for GetModuleFileNameW as Windows answers for an executable deep in the folders: a
// buffer too small gets the name cut short to fit, and the buffer's size as the answer.
const std::wstring DEEP_EXE = L"C:\\" + std::wstring(400, L'd') + L"\\Lumivane.exe";
// Copies at most size - 1 characters and terminates them. When it cuts the path, it returns size
// with ERROR_INSUFFICIENT_BUFFER. For example, a buffer of 300 gets 299 of the path's 416
// characters and the answer 300.
DWORD WINAPI deep_module_name(HMODULE, LPWSTR buffer, DWORD size) {
    const std::size_t n = std::min<std::size_t>(DEEP_EXE.size(), size - 1);
    DEEP_EXE.copy(buffer, n);
    buffer[n] = L'\0';
    if (n < DEEP_EXE.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return static_cast<DWORD>(n);
}
// Fails as Windows does: returns 0 with ERROR_ACCESS_DENIED set.
DWORD WINAPI refused_module_name(HMODULE, LPWSTR, DWORD) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
}

TEST(Os, OwnExeIsTheWholePathOrRaises) {
    {
        const testing::ImportPatch patch("kernel32.dll", "GetModuleFileNameW",
                                         reinterpret_cast<void*>(deep_module_name));
        // own_exe must keep growing its buffer until all 416 characters fit.
        EXPECT_EQ(own_exe(), fs::path(DEEP_EXE));
    }
    const testing::ImportPatch patch("kernel32.dll", "GetModuleFileNameW",
                                     reinterpret_cast<void*>(refused_module_name));
    try {
        own_exe();
        ADD_FAILURE() << "no error raised";
    } catch (const SystemError& e) {
        // The SystemError keeps the Windows code, and its message starts with the call's name and
        // the code.
        EXPECT_EQ(e.code().value(), ERROR_ACCESS_DENIED);
        EXPECT_TRUE(std::string(e.what()).starts_with("GetModuleFileNameW failed: 5 ")) << e.what();
    }
}
#endif

TEST(Os, PathsRoundTripThroughUtf8) {
    // A non-ASCII folder name must keep its bytes through path and back, with the platform's
    // separator added.
    const std::string name = "Bilder \xc3\xa9t\xc3\xa9";
    EXPECT_EQ(utf8(path_from_utf8(name) / "x.jpg"),
              name + (fs::path::preferred_separator == '/' ? "/x.jpg" : "\\x.jpg"));
}

}  // namespace
}  // namespace lumivane

// A writer process killed at random points of `save`: the file it replaces always holds the old
// text or a whole new one, never an empty or half-written one. Native only (fork and SIGKILL).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "folders.h"
#include "lumivane/base/json_value.h"
#include "lumivane/core/json_files.h"

namespace lumivane {
namespace {

using testing::read_file;

// What round `round` of the test writes the `n`th time: long enough that a write takes a while.
Json content(int round, int n) {
    static const std::string filler(2000, 'x');
    return {{"round", round}, {"n", n}, {"filler", filler}};
}

// A fresh folder in memory when the system has one (a kill tears files the same way on every file
// system, and there a save costs no disk flush), else in the build tree; removed at the end.
class Folder {
  public:
    Folder() {
        std::string pattern = std::filesystem::is_directory("/dev/shm")
                                  ? "/dev/shm/lumivane-XXXXXX"
                                  : std::string(LUMIVANE_TEST_OUT) + "/lumivane-XXXXXX";
        std::filesystem::create_directories(std::filesystem::path(pattern).parent_path());
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

// Forks a writer that saves `round`'s contents to `path` over and over until it is killed. When
// `after_first_save`, returns once the writer says its first save is whole; else at once.
pid_t start_writer(const std::filesystem::path& path, int round, bool after_first_save) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t writer = fork();
    if (writer == 0) {
        close(pipe_ends[0]);
        try {
            for (int n = 0;; ++n) {
                save(path, content(round, n));
                if (n == 0 && (write(pipe_ends[1], "s", 1) != 1 || close(pipe_ends[1]) != 0))
                    _exit(1);
            }
        } catch (...) {
            _exit(1);
        }
    }
    close(pipe_ends[1]);
    char said = 0;
    if (writer > 0 && after_first_save)
        (void)!read(pipe_ends[0], &said, 1);  // nothing read: the writer failed; its status says so
    close(pipe_ends[0]);
    return writer;
}

TEST(Save, AWriterKilledAtAnyPointLeavesTheOldOrANewWholeFile) {
    const Folder folder;
    const std::filesystem::path CONFIG = folder.path / "config.json";
    save(CONFIG, content(-1, 0));

    // Kill points spread over a few saves' time.
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < 3; ++n)
        save(CONFIG, content(-1, n));
    const auto three_saves = std::chrono::steady_clock::now() - start;
    std::mt19937 random(20240611);
    std::uniform_int_distribution<long long> delay_ns(
        0, std::chrono::duration_cast<std::chrono::nanoseconds>(three_saves).count());

    // Even rounds count from the fork, so their kills fall before or during the first save; odd
    // rounds count from the first whole save, so theirs fall in later ones. (Timing alone left
    // every kill before the first save when a busy machine ran the new writer late.)
    int kept_old = 0;
    int took_new = 0;
    for (int round = 0; round < 1000; ++round) {
        const std::string before = read_file(CONFIG);
        const pid_t writer = start_writer(CONFIG, round, round % 2 == 1);
        ASSERT_GE(writer, 0);
        const timespec pause{0, static_cast<long>(delay_ns(random))};
        nanosleep(&pause, nullptr);
        kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed in round " << round;

        const std::string after = read_file(CONFIG);
        if (after == before) {
            ++kept_old;
            continue;
        }
        const std::optional<Json> value = parse_json(after);
        ASSERT_TRUE(value && value->is_object() && value->contains("n"))
            << "round " << round << ": " << after.size() << " bytes: " << after.substr(0, 80);
        ASSERT_EQ(after, file_text(content(round, value->at("n").get<int>()))) << round;
        ++took_new;
    }
    // Both outcomes happened, so the kills fell before, during and after saves.
    EXPECT_GT(kept_old, 0);
    EXPECT_GT(took_new, 0);
}

}  // namespace
}  // namespace lumivane

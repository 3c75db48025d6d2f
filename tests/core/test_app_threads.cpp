// Readers on HTTP threads against the main thread's writes: run under ThreadSanitizer by the
// linux-tsan preset, where any torn read or unguarded access fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "folders.h"
#include "lumivane/base/clock.h"
#include "lumivane/base/socket.h"
#include "lumivane/core/app.h"

namespace lumivane {
namespace {

TEST(AppThreads, ReadersSeeWholeValuesWhileTheMainThreadReplacesThem) {
    testing::use_fresh_folders("AppThreads");
    // "check_update" meets a port on this machine where nothing listens: no wait, no network.
    const std::uint16_t closed = Socket::listen("127.0.0.1", 0).local_port();
    App app("http://127.0.0.1:" + std::to_string(closed) + "/api/version");
    std::vector<std::string> ids;
    for (const char* family : {"aura", "void", "blocks"})
        ids.push_back(app.store.add({{"family", family}, {"seed", 1}, {"moving", false}},
                                    Image(32, 18), "still.jpg"));

    std::atomic<bool> done = false;
    std::atomic<int> answers = 0;
    std::vector<std::jthread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&, r] {
            while (!done) {
                const Json state = r % 2 ? app.state() : Json::object();
                const Json history = app.history(r % 2 == 0);
                if (r % 2) {
                    // Each value is one the main thread set, never a mix of two.
                    const Json family = state["family"];
                    EXPECT_TRUE(family.is_null() || family == "aura" || family == "void");
                    EXPECT_TRUE(state["hours"] == 8 || state["hours"] == 2);
                    EXPECT_EQ(state["styles"].size(), 5u);
                } else {
                    EXPECT_LE(history.size(), 3u);
                }
                if (r == 3)
                    app.command("favorite", {{"id", ids[answers % 3]}, {"on", answers % 2}});
                ++answers;
            }
        });

    for (int i = 0; i < 400 || answers < 200; ++i) {
        app.set_scene({{"family", i % 2 ? "aura" : "void"},
                       {"seed", i + 1},
                       {"moving", i % 3 == 0},
                       {"t", 0.0},
                       {"started", epoch_seconds()}});
        app.set_current_id(ids[i % 3]);
        app.set_cfg("hours", i % 2 ? 2 : 8);
        app.command("check_update", Json::object());
        std::this_thread::yield();
    }
    done = true;
}

// The page trusts a state whose `carried_out` has reached its command to show what that command
// did: no value in it may be older than the number it comes with.
TEST(AppThreads, EveryValueIsAtLeastAsNewAsTheCommandNumberItComesWith) {
    testing::use_fresh_folders("AppThreadsCarriedOut");
    App app;
    constexpr int commands = 20000;
    std::atomic<bool> done = false;
    std::atomic<int> behind = 0, reads = 0;
    std::vector<std::jthread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            while (!done) {
                const Json state = app.state();
                if (state["hours"].get<int>() < state["carried_out"].get<int>())
                    ++behind;
                ++reads;
            }
        });
    for (int n = 1; n <= commands || reads < 1000; ++n) {
        app.set_cfg("hours", n);
        app.carried_out(n);
    }
    done = true;
    readers.clear();
    EXPECT_EQ(behind, 0);
}

}  // namespace
}  // namespace lumivane

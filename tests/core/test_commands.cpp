#include "lumivane/core/commands.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace lumivane {
namespace {

TEST(Commands, ComeOutInTheOrderTheyWentInWithAnObjectBody) {
    CommandQueue queue;
    EXPECT_FALSE(queue.take());
    queue.put("next");
    queue.put("next", Json::object());
    queue.put("apply", {{"id", "0123456789ab"}});
    queue.put("settings", Json::array());
    queue.put("quit");
    const struct {
        const char* name;
        Json body;
    } expected[] = {{"next", Json::object()},
                    {"next", Json::object()},
                    {"apply", {{"id", "0123456789ab"}}},
                    {"settings", Json::object()},
                    {"quit", Json::object()}};
    for (const auto& e : expected) {
        const auto command = queue.take();
        ASSERT_TRUE(command);
        EXPECT_EQ(command->name, e.name);
        EXPECT_EQ(command->body, e.body);
    }
    EXPECT_FALSE(queue.take());
}

TEST(Commands, PutsFromManyThreadsAreNeitherLostNorReordered) {
    constexpr int threads = 4, each = 500;
    std::vector<std::jthread> producers;
    for (int p = 0; p < threads; ++p)
        producers.emplace_back([p] {
            for (int i = 0; i < each; ++i)
                put("next", {{"p", p}, {"i", i}});
        });
    std::vector<int> next(threads, 0);
    int taken = 0;
    while (taken < threads * each) {
        const auto command = cmds.take();
        if (!command) {
            std::this_thread::yield();
            continue;
        }
        const int p = command->body["p"];
        EXPECT_EQ(command->body["i"], next[p]++);
        ++taken;
    }
    EXPECT_FALSE(cmds.take());
}

}  // namespace
}  // namespace lumivane

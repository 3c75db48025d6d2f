/*
 * Checks CommandQueue: first-in first-out order, numbers starting at 1 for a new queue, bodies
 * that are not objects queued as empty objects, and a wake callback run once per put. The
 * many-thread test uses the shared put and cmds instead of a local queue, with four producers and
 * one polling taker. Taking never changes the numbering.
 */
#include "lumivane/core/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/wait.h"

namespace lumivane {
namespace {

TEST(Commands, ComeOutInTheOrderTheyWentInWithAnObjectBodyAndTheirNumber) {
    CommandQueue queue;
    EXPECT_FALSE(queue.take());
    // A new queue numbers from 1 and adds one per put.
    EXPECT_EQ(queue.put("next"), 1u);
    EXPECT_EQ(queue.put("next", Json::object()), 2u);
    EXPECT_EQ(queue.put("apply", {{"id", "0123456789ab"}}), 3u);
    ASSERT_TRUE(queue.take());  // taking leaves the numbering alone
    // An array body is queued as an empty object, as the expected table shows.
    EXPECT_EQ(queue.put("settings", Json::array()), 4u);
    EXPECT_EQ(queue.put("quit"), 5u);
    const struct {
        const char* name;
        Json body;
        std::uint64_t number;
    } expected[] = {{"next", Json::object(), 2},
                    {"apply", {{"id", "0123456789ab"}}, 3},
                    {"settings", Json::object(), 4},
                    {"quit", Json::object(), 5}};
    for (const auto& e : expected) {
        const auto command = queue.take();
        ASSERT_TRUE(command);
        EXPECT_EQ(command->name, e.name);
        EXPECT_EQ(command->body, e.body);
        EXPECT_EQ(command->number, e.number);
    }
    EXPECT_FALSE(queue.take());
}

TEST(Commands, PutsFromManyThreadsAreNeitherLostNorReordered) {
    constexpr int threads = 4, each = 500;
    std::vector<std::jthread> producers;
    std::vector<std::vector<std::uint64_t>> numbers(threads);  // as each producer was told
    for (int p = 0; p < threads; ++p)
        producers.emplace_back([p, &numbers] {
            for (int i = 0; i < each; ++i)
                numbers[p].push_back(put("next", {{"p", p}, {"i", i}}));
        });
    std::vector<int> next(threads, 0);
    std::vector<std::vector<std::uint64_t>> taken_numbers(threads);
    std::uint64_t last = 0;
    int taken = 0;
    // The taker polls and yields while the queue is momentarily empty, until every put has been
    // seen.
    while (taken < threads * each) {
        const auto command = cmds.take();
        if (!command) {
            std::this_thread::yield();
            continue;
        }
        const int p = command->body["p"];
        // Each producer's commands must come out in the order it put them.
        EXPECT_EQ(command->body["i"], next[p]++);
        // Numbered in the order of the queue, without gaps.
        if (taken > 0) {
            EXPECT_EQ(command->number, last + 1);
        }
        last = command->number;
        taken_numbers[p].push_back(command->number);
        ++taken;
    }
    EXPECT_FALSE(cmds.take());
    // Joining the producers first completes their number lists; the numbers each producer was told
    // must equal those taken for it.
    producers.clear();
    EXPECT_EQ(taken_numbers, numbers);
}

// The main loop rests until a put wakes it, and then finds the command: a wake never comes
// before its command can be taken, and no put goes without one.
TEST(Commands, EachPutWakesTheTakerOnceItsCommandCanBeTaken) {
    CommandQueue queue;
    std::mutex lock;
    std::condition_variable woken;
    int wakes = 0;
    // The callback counts wakes under the lock, so the taker's wait cannot miss one.
    queue.wake_with([&] {
        const std::lock_guard hold(lock);
        ++wakes;
        woken.notify_one();
    });
    EXPECT_TRUE(queue.empty());
    constexpr int n = 300;
    std::jthread producer([&] {
        for (int i = 0; i < n; ++i)
            queue.put("next", {{"i", i}});
    });
    int taken = 0, seen = 0;
    while (taken < n) {
        {
            std::unique_lock hold(lock);
            // A wake that came before its command could be taken would leave that command untaken
            // with no later wake, and this wait would time out.
            ASSERT_TRUE(woken.wait_for(hold, testing::PATIENCE, [&] { return wakes > seen; }))
                << "a command came without waking the taker, " << taken << " taken";
            seen = wakes;
        }
        while (const auto command = queue.take())
            EXPECT_EQ(command->body["i"], taken++);
    }
    producer.join();
    // Exactly one wake per put.
    EXPECT_EQ(wakes, n);
    EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace lumivane

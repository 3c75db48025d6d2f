#include "lumivane/base/kept_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait.h"

namespace lumivane {
namespace {

// Work that nobody helps with is run by a kept thread.
TEST(KeptThreads, RunWorkOnThreadsOfTheirOwn) {
    std::future<std::thread::id> ran_on =
        KeptThreads::shared().run([] { return std::this_thread::get_id(); });
    ASSERT_EQ(ran_on.wait_for(testing::PATIENCE), std::future_status::ready);
    EXPECT_NE(ran_on.get(), std::this_thread::get_id());
}

// Work handed out in numbers, some of which fails, while the caller helps: each is done once and
// its result or failure reaches its own future.
TEST(KeptThreads, RunEachWorkOnceAndGiveItsResultOrFailure) {
    KeptThreads& threads = KeptThreads::shared();
    std::atomic<int> runs = 0;
    std::vector<std::future<std::string>> results;
    for (int i = 0; i < 200; ++i)
        results.push_back(threads.run([&runs, i] {
            ++runs;
            if (i % 10 == 3)
                throw std::runtime_error("work " + std::to_string(i) + " failed");
            return std::to_string(i);
        }));
    threads.help();
    for (int i = 0; i < 200; ++i) {
        if (i % 10 != 3) {
            EXPECT_EQ(results[i].get(), std::to_string(i));
            continue;
        }
        try {
            results[i].get();
            ADD_FAILURE() << "work " << i << " did not fail";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), "work " + std::to_string(i) + " failed");
        }
    }
    EXPECT_EQ(runs, 200);
}

}  // namespace
}  // namespace lumivane

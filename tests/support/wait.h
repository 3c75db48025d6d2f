// Test support: waiting for a condition that another thread or process brings about.
#pragma once

#include <chrono>
#include <thread>

namespace lumivane::testing {

// How long a test waits for what another thread or process brings about before it calls it
// missing: many times what it takes on a machine loaded by other builds, so that only a fault
// runs it out. How fast a thing happens is for the benchmarks to tell.
inline constexpr std::chrono::milliseconds PATIENCE = std::chrono::seconds(60);

// Waits for `done`, looking again every 20 ms, for at most `limit`; gives `done`'s last answer.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = PATIENCE) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace lumivane::testing

// Test support: waiting for a condition that another thread or process brings about.
#pragma once

#include <chrono>
#include <thread>

namespace lumivane::testing {

// Waits for `done`, looking again every 20 ms, for at most `limit`; gives `done`'s last answer.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace lumivane::testing

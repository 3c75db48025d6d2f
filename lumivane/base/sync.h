// A mutex and a condition variable for threads that hand work to each other many times a second.
// Natively they are std::mutex and std::condition_variable. On Windows they are the system's slim
// reader/writer lock and condition variable: the C++ runtime's threads library there waits and
// wakes through semaphores, a trip through the kernel (under Wine, through its server) each time,
// which these take only when a thread has to sleep. Nothing here raises.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>

namespace lumivane {

class Mutex {
  public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    void unlock();

  private:
    friend class Condition;
    struct Native;
    std::unique_ptr<Native> native_;
};

class Condition {
  public:
    Condition();
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // Lets go of `hold`'s mutex until woken, and takes it again; it may wake without a reason.
    void wait(std::unique_lock<Mutex>& hold);

    // As wait, but no later than `deadline`.
    void wait_until(std::unique_lock<Mutex>& hold, std::chrono::steady_clock::time_point deadline);

    // Waits until `done` holds.
    template <class Done>
    void wait(std::unique_lock<Mutex>& hold, Done done) {
        while (!done())
            wait(hold);
    }

    void notify_one();
    void notify_all();

  private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace lumivane

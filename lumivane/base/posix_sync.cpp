/*
 * Backs Mutex and Condition with std::mutex and std::condition_variable, each behind its class's
 * Native pointer. Condition, a friend of Mutex, waits directly on the std::mutex inside the
 * caller's Mutex.
 */
#include <condition_variable>
#include <mutex>

#include "lumivane/base/sync.h"

namespace lumivane {

struct Mutex::Native {
    std::mutex mutex;
};

struct Condition::Native {
    std::condition_variable condition;
};

Mutex::Mutex() : native_(std::make_unique<Native>()) {}
Mutex::~Mutex() = default;

void Mutex::lock() {
    native_->mutex.lock();
}

void Mutex::unlock() {
    native_->mutex.unlock();
}

Condition::Condition() : native_(std::make_unique<Native>()) {}
Condition::~Condition() = default;

void Condition::wait(std::unique_lock<Mutex>& hold) {
    // The caller's lock holds the std::mutex inside; it stays held when the wait returns.
    std::unique_lock inner(hold.mutex()->native_->mutex, std::adopt_lock);
    native_->condition.wait(inner);
    // release gives up inner's ownership without unlocking, so inner does not unlock a mutex that
    // `hold` still owns.
    inner.release();
}

void Condition::wait_until(std::unique_lock<Mutex>& hold,
                           std::chrono::steady_clock::time_point deadline) {
    std::unique_lock inner(hold.mutex()->native_->mutex, std::adopt_lock);
    // The wait's result is dropped. Callers cannot tell a time-out from a wake-up and must check
    // the clock themselves.
    native_->condition.wait_until(inner, deadline);
    inner.release();
}

void Condition::notify_one() {
    native_->condition.notify_one();
}

void Condition::notify_all() {
    native_->condition.notify_all();
}

}  // namespace lumivane

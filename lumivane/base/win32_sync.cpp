/*
 * Carries out Mutex and Condition of sync.h with a slim reader/writer lock, used only in exclusive
 * mode, and a condition variable. Each keeps its system object in a heap-allocated Native, so the
 * header needs no windows.h and the object stays at one address while in use.
 */
#include <windows.h>

#include <algorithm>

#include "lumivane/base/sync.h"

namespace lumivane {

struct Mutex::Native {
    SRWLOCK lock = SRWLOCK_INIT;
};

struct Condition::Native {
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};

Mutex::Mutex() : native_(std::make_unique<Native>()) {}
Mutex::~Mutex() = default;

void Mutex::lock() {
    AcquireSRWLockExclusive(&native_->lock);
}

void Mutex::unlock() {
    ReleaseSRWLockExclusive(&native_->lock);
}

Condition::Condition() : native_(std::make_unique<Native>()) {}
Condition::~Condition() = default;

void Condition::wait(std::unique_lock<Mutex>& hold) {
    // Without a time-out the wait fails only for a lock not held, which unique_lock rules out.
    SleepConditionVariableSRW(&native_->condition, &hold.mutex()->native_->lock, INFINITE, 0);
}

// A passed deadline returns at once; otherwise it sleeps at most the time left, rounded up and
// kept below INFINITE so a far deadline never means an endless wait. A timed-out wake returns like
// any other, so callers recheck their condition.
void Condition::wait_until(std::unique_lock<Mutex>& hold,
                           std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() > 0)
        SleepConditionVariableSRW(
            &native_->condition, &hold.mutex()->native_->lock,
            static_cast<DWORD>(std::min<long long>(left.count(), INFINITE - 1)), 0);
}

void Condition::notify_one() {
    WakeConditionVariable(&native_->condition);
}

void Condition::notify_all() {
    WakeAllConditionVariable(&native_->condition);
}

}  // namespace lumivane

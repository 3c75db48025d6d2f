/*
 * The queue keeps all its state under one mutex. `put` numbers and appends a command, then calls
 * the wake callback while still holding the lock. `take` removes from the front, so commands leave
 * in the order their numbers were given.
 */
#include "lumivane/core/commands.h"

namespace lumivane {

std::uint64_t CommandQueue::put(std::string name, Json body) {
    Command command{std::move(name), body.is_object() ? std::move(body) : Json::object()};
    const std::lock_guard hold(lock_);
    // Numbering under the lock keeps the numbers in the same order as the deque, even with several
    // putting threads.
    command.number = ++last_number_;
    items_.push_back(std::move(command));
    if (wake_)
        wake_();
    return last_number_;
}

std::optional<Command> CommandQueue::take() {
    const std::lock_guard hold(lock_);
    if (items_.empty())
        return std::nullopt;
    Command oldest = std::move(items_.front());
    items_.pop_front();
    return oldest;
}

bool CommandQueue::empty() const {
    const std::lock_guard hold(lock_);
    return items_.empty();
}

void CommandQueue::wake_with(std::function<void()> wake) {
    const std::lock_guard hold(lock_);
    wake_ = std::move(wake);
}

}  // namespace lumivane

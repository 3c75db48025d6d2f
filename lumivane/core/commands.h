// The command queue: the user's actions, put by the tray's and the HTTP server's threads, taken
// by the main loop one per turn in the order they were put. Each command is numbered as it is put,
// so that whoever put one can tell when the main loop has carried it out, and each put can wake the
// main loop from its rest. Nothing here waits or fails.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "lumivane/base/json_text.h"

namespace lumivane {

// A command: a name (compared exactly by the main loop), a body that is always an object, and its
// number: 1 for the first command put, one more for each after it.
struct Command {
    std::string name;
    Json body;
    std::uint64_t number = 0;
};

class CommandQueue {
  public:
    // Appends the command and returns its number; a body that is null or not an object becomes a
    // new empty object.
    std::uint64_t put(std::string name, Json body = nullptr);

    // The oldest command, at once; none when the queue is empty.
    std::optional<Command> take();

    // Whether no command waits.
    bool empty() const;

    // From now on `wake` runs after each put, once the command can be taken: the main loop's
    // way to stop resting. It runs on the putting thread under the queue's lock, so it must be
    // quick, never fail and not use the queue.
    void wake_with(std::function<void()> wake);

  private:
    mutable std::mutex lock_;
    std::deque<Command> items_;
    std::uint64_t last_number_ = 0;
    std::function<void()> wake_;
};

// The app process's one queue. Never destroyed, since the tray's and the HTTP server's threads may
// still put while the process ends.
inline CommandQueue& cmds = *new CommandQueue;

inline std::uint64_t put(std::string name, Json body = nullptr) {
    return cmds.put(std::move(name), std::move(body));
}

}  // namespace lumivane

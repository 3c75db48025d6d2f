// The command queue: the user's actions, put by the tray's and the HTTP server's threads, taken
// by the main loop one per turn in the order they were put. Nothing here waits or fails.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "lumivane/base/json_text.h"

namespace lumivane {

// A command: a name (compared exactly by the main loop) and a body that is always an object.
struct Command {
    std::string name;
    Json body;
};

class CommandQueue {
  public:
    // Appends the command; a body that is null or not an object becomes a new empty object.
    void put(std::string name, Json body = nullptr);

    // The oldest command, at once; none when the queue is empty.
    std::optional<Command> take();

  private:
    std::mutex lock_;
    std::deque<Command> items_;
};

// The app process's one queue. Never destroyed, since the tray's and the HTTP server's threads may
// still put while the process ends.
inline CommandQueue& cmds = *new CommandQueue;

inline void put(std::string name, Json body = nullptr) {
    cmds.put(std::move(name), std::move(body));
}

}  // namespace lumivane

// The notification-area (tray) icon: the user's handle on the running app. A left click asks for
// the app window; the right-click menu offers "Open Lumivane", "Next wallpaper" and
// "Quit Lumivane". The icon does no work of its own: each action puts a command on the main
// loop's queue. It runs its window message loop on a thread of its own, from `start` to `stop`.
//
// The constructor raises when the icon cannot be built. An error on the tray thread is logged
// ("An error occurred in the main loop"), the icon is removed and the thread ends; the rest of the
// program goes on without an icon. `stop` never fails and never waits without limit.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace lumivane {

class Tray {
  public:
    // Draws the icon and builds its menu; nothing is shown and no thread starts yet.
    Tray();
    // Stops the tray thread when it still runs.
    ~Tray();
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;

    // Starts the tray thread and returns at once; the thread makes its hidden window and shows the
    // icon as soon as its message loop runs. Call once.
    void start();

    // Has the tray thread remove the icon, destroy its window and end, and waits up to `limit`
    // for that. True when the thread has ended or never ran; false when it did not end in time
    // (it hangs in a call to the shell or a driver): it is then left to the end of the process.
    bool stop(std::chrono::milliseconds limit = STOP_LIMIT) noexcept;

    static constexpr std::chrono::milliseconds STOP_LIMIT{3000};

  private:
    struct Icon;  // the icon, its menu and the tray thread's window
    // Shared with the tray thread, which may outlive a stop that gave up on it.
    std::shared_ptr<Icon> icon_;
    std::thread thread_;
    std::future<void> ended_;  // ready once the tray thread is done
};

}  // namespace lumivane

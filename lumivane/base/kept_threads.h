// Threads kept for the life of the process, for work that should not wait for a thread to start:
// starting one takes milliseconds under Wine, longer than a strip of a JPEG takes to encode. Work
// handed to them may also be run by the caller that waits for it (`help`), so that a slow wake-up
// or a thread that could not be made costs no more than doing the work itself. A failure of the
// work goes to its future.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

#include "lumivane/base/sync.h"

namespace lumivane {

class KeptThreads {
  public:
    // The process's own, made on first use and never destroyed, so that its threads, which nobody
    // waits for, never meet a destroyed queue as the process ends.
    static KeptThreads& shared();

    // What `work` returns once a kept thread or a caller's `help` has run it.
    template <class Work>
    std::future<std::invoke_result_t<Work&>> run(Work work) {
        auto task =
            std::make_shared<std::packaged_task<std::invoke_result_t<Work&>()>>(std::move(work));
        auto result = task->get_future();
        push([task] { (*task)(); });
        return result;
    }

    // Runs here the work that no kept thread has taken yet.
    void help();

  private:
    explicit KeptThreads(int threads);
    void push(std::function<void()> task);
    [[noreturn]] void serve();
    // The first work in the queue; with `wait`, once there is some, else none when there is none.
    std::optional<std::function<void()>> next(bool wait);

    Mutex lock_;
    Condition wake_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace lumivane

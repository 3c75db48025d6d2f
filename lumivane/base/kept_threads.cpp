#include "lumivane/base/kept_threads.h"

#include <exception>

#include "lumivane/base/os.h"

namespace lumivane {
namespace {

// As many as the work handed out at once besides the caller's own: the strips of a still's JPEG,
// encoded beside its thumbnail.
constexpr int THREADS = 4;

}  // namespace

KeptThreads& KeptThreads::shared() {
    static KeptThreads* const threads = new KeptThreads(THREADS);
    return *threads;
}

KeptThreads::KeptThreads(int threads) {
    try {
        for (int i = 0; i < threads; ++i)
            start_detached([this] { serve(); });
    } catch (const std::exception&) {
        // Fewer threads, or none: the callers' `help` takes what they leave.
    }
}

void KeptThreads::push(std::function<void()> task) {
    {
        const std::lock_guard hold(lock_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void KeptThreads::help() {
    while (std::optional<std::function<void()>> task = next(false))
        (*task)();
}

void KeptThreads::serve() {
    for (;;)
        (*next(true))();
}

std::optional<std::function<void()>> KeptThreads::next(bool wait) {
    std::unique_lock hold(lock_);
    if (wait)
        wake_.wait(hold, [this] { return !queue_.empty(); });
    if (queue_.empty())
        return std::nullopt;
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    return task;
}

}  // namespace lumivane

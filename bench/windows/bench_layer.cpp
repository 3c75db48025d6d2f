// The animated layer as the main loop drives it: frames of a moving scene at 1920x1080 paced at
// 24 per second for a few seconds. Reports the frame rate reached against the one asked for, the
// main thread's CPU time per frame (ours and the driver's share on this thread; the rasterizer's
// own threads are not counted), and the allocations our code makes per frame. Run by tools/bench
// under Wine.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "lumivane/base/clock.h"
#include "lumivane/desktop/live.h"

namespace {

std::atomic<long long> allocations{0};

double thread_cpu_ms() {
    FILETIME created, ended, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user);
    const auto ticks = [](FILETIME t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 10000;
}

}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

int main() {
    using namespace lumivane;
    using Clock = std::chrono::steady_clock;
    constexpr double FPS = 24;
    constexpr auto SPAN = std::chrono::seconds(5);
    Live live(1920, 1080);
    live.start({{"family", "aura"},
                {"seed", 42},
                {"moving", true},
                {"t", 0.0},
                {"started", epoch_seconds()}});
    for (int i = 0; i < 10; ++i)  // the first frames compile and fill the driver's caches
        live.frame();

    int frames = 0;
    const long long allocated_before = allocations;
    const double cpu_before = thread_cpu_ms();
    const auto begin = Clock::now();
    while (Clock::now() - begin < SPAN) {
        const auto start = Clock::now();
        live.frame();
        ++frames;
        const auto rest = std::chrono::duration<double>(1 / FPS) - (Clock::now() - start);
        if (rest.count() > 0)
            std::this_thread::sleep_for(rest);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    const double cpu = thread_cpu_ms() - cpu_before;
    const long long allocated = allocations - allocated_before;
    live.close();

    std::printf("animated layer at 1920x1080, %.0f frames per second asked\n", FPS);
    std::printf("  reached:                 %.1f frames per second (%.2f of the rate asked)\n",
                frames / seconds, frames / seconds / FPS);
    std::printf("  main thread CPU / frame: %.2f ms (%.1f%% of the frame period)\n", cpu / frames,
                100 * cpu / frames * FPS / 1000);
    std::printf("  allocations / frame:     %.2f\n", static_cast<double>(allocated) / frames);
}

// The app process at rest: Lumivane.exe with a still scene, in a folder of its own, for a minute.
// Reports its CPU time as a share of one core. Run by tools/bench under Wine.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "../../tests/app/app_process.h"

using namespace lumivane::testing;

int main() {
    AppFolder app("idle");
    std::filesystem::create_directories(app.data());
    write_file(app.data() / "config.json",
               R"({"mode": "still", "hours": 8, "moving_share": 0.5, "fps": 24,
                   "styles": ["blocks", "spectrum", "aura", "void", "chrome"],
                   "pause_covered": true})");
    const Process process = app.start();
    if (!app.wait_for_log(" new ") || app.log().find(" moving\r\n") != std::string::npos) {
        std::printf("the app did not show a still wallpaper\n");
        return 1;
    }
    std::this_thread::sleep_for(2s);  // start-up's own work is done
    constexpr auto SPAN = 60s;
    const auto used = cpu_over(app.bin, SPAN);
    std::printf(
        "app process at rest with a still scene, over %lld s: %.1f ms of CPU, %.3f%% of one "
        "core\n",
        static_cast<long long>(SPAN.count()), used.count(),
        100.0 * used.count() / std::chrono::duration_cast<std::chrono::milliseconds>(SPAN).count());
}

// The road of a "next" command through the real program: from the request's arrival at the app's
// server to the new wallpaper set, against the render of the same scene at the same size, timed
// in this process, and how long the command waited before the main loop took it. Lumivane.exe
// runs with a still scene in a folder of its own. Run by tools/bench under Wine.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../../tests/app/app_process.h"
#include "lumivane/scene/snapshot.h"

using namespace lumivane;
using namespace lumivane::testing;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

namespace {

// Milliseconds of the local day now, as the log's time stamps count them.
double local_ms() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return ((t.wHour * 60.0 + t.wMinute) * 60 + t.wSecond) * 1000 + t.wMilliseconds;
}

// The time stamp of the last log line holding `text`, in milliseconds of the local day.
double logged_at(const std::string& log, const std::string& text) {
    const std::size_t at = log.rfind(text);
    const std::size_t line = log.rfind('\n', at) + 1;  // "2026-01-31 23:59:58,123 ..."
    const auto field = [&](std::size_t from, std::size_t n) {
        return std::stod(log.substr(line + from, n));
    };
    return ((field(11, 2) * 60 + field(14, 2)) * 60 + field(17, 2)) * 1000 + field(20, 3);
}

}  // namespace

int main() {
    AppFolder app("bench_command");
    write_defaults(app, {{"mode", "still"}});
    const Process process = app.start();
    if (!app.wait_for_log(" new ")) {
        std::printf("the app did not show its first wallpaper\n");
        return 1;
    }
    const Page page = open_page(app);

    constexpr int ROUNDS = 12, WARM = 2;
    constexpr int W = 1920, H = 1080;
    double road = 0, render = 0, taken = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        const std::wstring before = wallpaper();
        const std::size_t commands = count(app.log(), " command next\r\n");
        const double sent_at = local_ms();
        const auto sent = Clock::now();
        post(page, "next");
        while (wallpaper() == before)
            Sleep(1);
        const Ms took = Clock::now() - sent;
        if (!eventually([&] { return count(app.log(), " command next\r\n") > commands; }) ||
            !eventually([&] { return new_lines(app.log()).size() == round + 2u; })) {
            std::printf("the app did not carry out \"next\"\n");
            return 1;
        }
        const double waited = logged_at(app.log(), " command next\r\n") - sent_at;

        // The same scene drawn here, as the app drew it.
        const Json scene = json_file(app.data() / "state.json")["scene"];
        const auto start = Clock::now();
        snapshot(scene["family"].get<std::string>(), scene["seed"].get<std::int64_t>(), W, H,
                 scene["t"].get<double>());
        const Ms drawn = Clock::now() - start;
        if (round >= WARM) {
            road += took.count();
            render += drawn.count();
            taken += std::max(waited, 0.0);
        }
    }
    app.end_processes();
    const int counted = ROUNDS - WARM;
    std::printf(
        "\"next\" at %dx%d, over %d changes: %.1f ms from the request to the wallpaper set, "
        "%.1f ms to render the same scene here\n",
        W, H, counted, road / counted, render / counted);
    std::printf(
        "  the command waited %.1f ms on average before the loop took it (to the log's ms)\n",
        taken / counted);
    std::printf("  work besides the render / render: %.2f (at most 0.4 asked)\n",
                (road - render) / render);
}

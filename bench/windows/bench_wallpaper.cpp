// Where the time of one wallpaper change goes ("next" on a still scene, from the command to the
// wallpaper set) at 1920x1080: render, JPEG, thumbnail, history write, state file and the
// wallpaper call, each timed alone and given as a share of their sum; then, for each, the same
// change as the program makes it (the still's JPEG and the thumbnail made side by side), and what
// its work beside the render costs against the render. Run by tools/bench under Wine.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lumivane/base/image.h"
#include "lumivane/base/os.h"
#include "lumivane/core/app.h"
#include "lumivane/core/folders.h"
#include "lumivane/core/json_files.h"
#include "lumivane/core/scene_choice.h"
#include "lumivane/core/stills.h"
#include "lumivane/desktop/desktop.h"
#include "lumivane/scene/snapshot.h"

using namespace lumivane;
using Clock = std::chrono::steady_clock;

int main() {
    const std::filesystem::path root = std::filesystem::absolute("bench_wallpaper");
    std::filesystem::remove_all(root);
    _wputenv_s(L"LOCALAPPDATA", (root / "local").c_str());
    _wputenv_s(L"USERPROFILE", (root / "home").c_str());
    set_up_folders();
    App app;
    std::filesystem::create_directories(PICS);

    constexpr int W = 1920, H = 1080, ROUNDS = 22, WARM = 2;
    const char* const steps[] = {"render",        "JPEG",       "thumbnail",
                                 "history write", "state file", "wallpaper call"};
    std::map<std::string, double> total;
    std::vector<double> beside;  // each whole change's work beside its render, / that render
    Json scene = nullptr;
    for (int round = 0; round < ROUNDS; ++round) {
        std::map<std::string, double> took;
        auto mark = Clock::now();
        const auto lap = [&](const char* step) {
            const auto now = Clock::now();
            took[step] += std::chrono::duration<double, std::milli>(now - mark).count();
            mark = now;
        };
        scene = pick_scene({{"mode", "still"}}, scene);
        const std::filesystem::path path = PICS / ("still " + std::to_string(round) + ".jpg");
        const Image image =
            snapshot(scene["family"].get<std::string>(), scene["seed"].get<std::int64_t>(), W, H,
                     scene["t"].get<double>());
        lap("render");
        write_jpeg(path, image, STILL_QUALITY);
        lap("JPEG");
        write_jpeg(root / "thumb.jpg", thumbnail(image), THUMB_QUALITY);
        lap("thumbnail");
        const std::string id = app.store.add(scene, image, utf8(path));
        lap("history write");  // the store writes the thumbnail once more: taken off below
        save(STATE, {{"scene", scene}, {"current_id", id}});
        lap("state file");
        set_static_wallpaper(path);
        lap("wallpaper call");
        took["history write"] -= took["thumbnail"];

        // The same scene changed to as the program does it, right after its render was timed
        // alone, so that both meet the machine in the same state.
        const auto start = Clock::now();
        const auto [still, current] = render_still(app, scene, W, H);
        set_static_wallpaper(still);
        save(STATE, {{"scene", scene}, {"current_id", current}});
        const double change =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (round < WARM)  // the first rounds also warm the driver and the caches
            continue;
        for (const auto& [step, ms] : took)
            total[step] += ms;
        beside.push_back((change - took["render"]) / took["render"]);
    }
    double whole = 0;
    for (const auto& [step, ms] : total)
        whole += ms;
    const int counted = ROUNDS - WARM;
    std::printf("one wallpaper change at %dx%d, %.1f ms on average over %d changes\n", W, H,
                whole / counted, counted);
    for (const char* step : steps)
        std::printf("  %-15s %6.1f ms  %5.1f%%\n", step, total[step] / counted,
                    100 * total[step] / whole);
    std::printf("steps' non-render work / render: %.2f\n",
                (whole - total["render"]) / total["render"]);
    std::sort(beside.begin(), beside.end());
    std::printf(
        "a change as the program makes it: its work beside the render / render: %.2f "
        "(median of %d; %.2f to %.2f)\n",
        beside[beside.size() / 2], counted, beside.front(), beside.back());
    std::filesystem::remove_all(root);
}

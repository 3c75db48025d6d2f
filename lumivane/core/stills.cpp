#include "lumivane/core/stills.h"

#include <algorithm>
#include <ctime>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "lumivane/base/image.h"
#include "lumivane/base/os.h"
#include "lumivane/core/folders.h"
#include "lumivane/core/saved_state.h"
#include "lumivane/scene/snapshot.h"

namespace lumivane {
namespace {

// Letter case ignored as Windows ignores it in "*.jpg"; the names the program makes are ASCII.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
    });
    return text;
}

std::string still_name(const std::string& family, const Json& seed) {
    const std::tm now = local_time(std::time(nullptr));
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M%S", &now);
    return std::string(stamp) + ' ' + family + ' ' + line_text(seed) + ".jpg";
}

// Deletes the stills in PICS outside the KEEP names that sort last, but for the favourites'. The
// names lead with their time stamp, so name order is the order of making; files of other names
// take their place in that order. Every file-system error skips the file it concerns.
void prune(const std::set<std::string>& favourites) {
    std::vector<std::pair<std::string, std::filesystem::path>> stills;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(PICS, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::string name = lower(utf8(it->path().filename()));
        if (name.ends_with(".jpg"))
            stills.emplace_back(std::move(name), it->path());
    }
    if (ec || stills.size() <= static_cast<std::size_t>(KEEP))
        return;
    std::sort(stills.begin(), stills.end());
    stills.resize(stills.size() - KEEP);
    for (const auto& [name, path] : stills) {
        // A folder named like a still is never deleted, empty or not.
        const bool folder =
            std::filesystem::is_directory(std::filesystem::symlink_status(path, ec));
        if (!folder && !favourites.contains(utf8(path)))
            std::filesystem::remove(path, ec);
    }
}

}  // namespace

std::pair<std::filesystem::path, std::string> render_still(App& app, const Json& scene, int w,
                                                           int h) {
    const std::string family = scene.at("family").get<std::string>();
    const Json& seed = scene.at("seed");
    if (!renderable_seed(seed))
        throw std::runtime_error("cannot render a still of seed " + line_text(seed));
    std::filesystem::create_directories(PICS);
    const std::filesystem::path path = PICS / path_from_utf8(still_name(family, seed));
    const Image image =
        snapshot(family, seed.get<std::int64_t>(), w, h, scene.value("t", Json(0.0)).get<double>());
    write_jpeg(path, image, STILL_QUALITY);
    const std::string id = app.store.add(scene, image, utf8(path));

    std::set<std::string> favourites;
    for (const Json& record : app.store.list(true))
        if (record.is_object() && record.contains("path") && record["path"].is_string())
            favourites.insert(record["path"].get<std::string>());
    prune(favourites);
    return {path, id};
}

}  // namespace lumivane

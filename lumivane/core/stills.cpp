#include "lumivane/core/stills.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <functional>
#include <future>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "lumivane/base/ascii_case.h"
#include "lumivane/base/image.h"
#include "lumivane/base/json_value.h"
#include "lumivane/base/kept_threads.h"
#include "lumivane/base/log.h"
#include "lumivane/base/os.h"
#include "lumivane/core/folders.h"
#include "lumivane/core/saved_state.h"
#include "lumivane/scene/snapshot.h"

namespace lumivane {
namespace {

// Runs `beside` on a kept thread while `here` runs on this one, and returns when both are done,
// raising the first failure. The two encode a still's JPEG and its thumbnail's at once.
void side_by_side(std::function<void()> beside, const std::function<void()>& here) {
    std::future<void> result = KeptThreads::shared().run(std::move(beside));
    std::exception_ptr failure;
    try {
        here();
    } catch (...) {
        failure = std::current_exception();
    }
    KeptThreads::shared().help();  // `beside` itself, should no kept thread have taken it yet
    try {
        result.get();  // also after a failure here: `beside` may use what this frame holds
    } catch (...) {
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
}

std::string still_name(const std::string& family, const Json& seed) {
    const std::tm now = local_time(std::time(nullptr));
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H%M%S", &now);
    return std::string(stamp) + ' ' + family + ' ' + line_text(seed) + ".jpg";
}

// Names and paths in the system's own form, which holds every name a folder can, also one that is
// no valid Unicode (on NTFS, a name with an unpaired UTF-16 surrogate): nothing in the prune
// converts a name, so no name can make it fail. Letter case is ignored as Windows ignores it in
// "*.jpg", by ASCII folding: the names the program makes are ASCII.
using Native = std::filesystem::path::string_type;

// Deletes the stills in PICS outside the KEEP names that sort last, but for the favourites'. The
// names lead with their time stamp, so name order is the order of making; files of other names
// take their place in that order. Every file-system error skips the file it concerns.
void prune(const std::set<Native>& favourites) {
    static const Native jpg = std::filesystem::path(".jpg").native();
    std::vector<std::pair<Native, std::filesystem::path>> stills;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(PICS, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        Native name = ascii_lower(it->path().filename().native());
        if (name.ends_with(jpg))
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
        if (!folder && !favourites.contains(path.native()))
            std::filesystem::remove(path, ec);
    }
}

// The time stamp that leads a still's name, 'd' for a digit.
constexpr std::string_view STAMP = "dddd-dd-dd dddddd ";

// Whether `name` has the form of a still's name with the extension `extension` (any letter
// case): the time stamp, then look, seed and extension. A still's temporary file has ".tmp" in
// place of ".jpg".
bool is_still_name(const Native& name, std::string_view extension) {
    const Native ending = std::filesystem::path(extension).native();
    if (name.size() <= STAMP.size() + ending.size() || !ascii_lower(name).ends_with(ending))
        return false;
    for (std::size_t i = 0; i < STAMP.size(); ++i) {
        const auto c = name[i];
        if (STAMP[i] == 'd' ? c < '0' || c > '9' : c != static_cast<Native::value_type>(STAMP[i]))
            return false;
    }
    return true;
}

// The time stamp of a still's name, which orders stills by the second they were made in.
Native stamp_of(const Native& still_name) {
    return still_name.substr(0, STAMP.size());
}

}  // namespace

NewStill NewStill::render(App& app, const Json& scene, int w, int h) {
    const std::string family = scene.at("family").get<std::string>();
    const Json& seed = scene.at("seed");
    if (!renderable_seed(seed))
        throw std::runtime_error("cannot render a still of seed " + line_text(seed));
    std::filesystem::create_directories(PICS);
    std::filesystem::path path = PICS / path_from_utf8(still_name(family, seed));
    const Image image =
        snapshot(family, seed.get<std::int64_t>(), w, h, member(scene, "t", 0.0).get<double>());
    std::string still_jpeg;
    Store::Entry entry;
    side_by_side([&] { still_jpeg = encode_jpeg(image, STILL_QUALITY); },
                 [&] { entry = Store::entry(scene, image, utf8(path)); });
    // Not flushed to the disk: a picture is not worth the wait, and a crash of the program
    // leaves no torn file behind.
    write_file_atomically(path, still_jpeg, Flush::none);
    try {
        std::string id = app.store.record(std::move(entry));
        return NewStill(app, std::move(path), std::move(id));
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        throw;
    }
}

NewStill::NewStill(App& app, std::filesystem::path path, std::string id)
    : path(std::move(path)), id(std::move(id)), app_(app) {}

NewStill::~NewStill() {
    if (kept_)
        return;
    try {
        app_.store.take_back(id);
    } catch (...) {
        // The record stays and names its files: the history holds a wallpaper that was never
        // shown, which is no harm.
        log.error("cannot take back the history record " + id);
        return;
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

void NewStill::keep() noexcept {
    kept_ = true;
    try {
        app_.store.trim();
    } catch (...) {
        log.error("cannot trim the history");  // the next change trims it
    }
    // Every text in the history is valid UTF-8 (its reader refuses anything else), so each path
    // converts.
    try {
        std::set<Native> favourites;
        for (const Json& record : app_.store.list(true))
            if (const Json& still = member(record, "path"); still.is_string())
                favourites.insert(path_from_utf8(still.get_ref<const std::string&>()).native());
        prune(favourites);
    } catch (...) {
        log.error("cannot prune the stills");
    }
}

std::pair<std::filesystem::path, std::string> render_still(App& app, const Json& scene, int w,
                                                           int h) {
    NewStill still = NewStill::render(app, scene, w, h);
    still.keep();
    return {still.path, still.id};
}

void remove_stray_stills(const Store& store) {
    // The names of the stills in PICS that the history names, lower-cased, and the time stamp
    // of the newest. Several changes may fall in one second, so a stray still can share its
    // stamp with the newest recorded one and still sort before it.
    std::set<Native> recorded;
    Native newest;
    for (const Json& record : store.list())
        if (const Json& still = member(record, "path"); still.is_string()) {
            const std::filesystem::path path = path_from_utf8(still.get_ref<const std::string&>());
            if (path.parent_path() != PICS)
                continue;
            const Native name = path.filename().native();
            recorded.insert(ascii_lower(name));
            if (is_still_name(name, ".jpg"))
                newest = std::max(newest, stamp_of(name));
        }
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(PICS, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const Native name = it->path().filename().native();
        const bool unrecorded = is_still_name(name, ".jpg") && !newest.empty() &&
                                stamp_of(name) >= newest && !recorded.contains(ascii_lower(name));
        if (is_still_name(name, ".tmp") || unrecorded)
            std::filesystem::remove(it->path(), ec);
        ec.clear();
    }
}

}  // namespace lumivane

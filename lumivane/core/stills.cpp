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

#include "lumivane/base/image.h"
#include "lumivane/base/json_value.h"
#include "lumivane/base/kept_threads.h"
#include "lumivane/base/log.h"
#include "lumivane/base/os.h"
#include "lumivane/core/folders.h"
#include "lumivane/core/saved_state.h"
#include "lumivane/scene/scene_params.h"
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
// no valid Unicode (on NTFS, a name with an unpaired UTF-16 surrogate): nothing in the tidying
// converts a name before it is known to be a still's, so no name can make it fail.
using Native = std::filesystem::path::string_type;

// The time stamp that leads a still's name, 'd' for a digit.
constexpr std::string_view STAMP = "dddd-dd-dd dddddd ";

// Whether `text` is a seed as a still's name writes it: an integer in decimal.
bool is_seed_text(std::string_view text) {
    if (text.starts_with('-'))
        text.remove_prefix(1);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos &&
           (text == "0" || !text.starts_with('0'));
}

// Whether `name` is the whole name of a still that the program makes: the time stamp, a look's
// name, the seed and `extension` (".jpg"; ".tmp" for the still's temporary file), as still_name
// writes it. Only such files are the program's to delete: every other file in PICS is the user's,
// also one that begins like a still's, such as the file manager's copy of one.
bool is_still_name(const Native& name, std::string_view extension) {
    std::string text;
    for (const auto c : name) {
        if (c < ' ' || c > '~')
            return false;
        text += static_cast<char>(c);
    }
    if (text.size() <= STAMP.size() + extension.size() || !text.ends_with(extension))
        return false;
    for (std::size_t i = 0; i < STAMP.size(); ++i)
        if (STAMP[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != STAMP[i])
            return false;
    const std::string_view look_and_seed =
        std::string_view(text).substr(STAMP.size(), text.size() - STAMP.size() - extension.size());
    const std::size_t space = look_and_seed.find(' ');
    return space != std::string_view::npos && is_family(look_and_seed.substr(0, space)) &&
           is_seed_text(look_and_seed.substr(space + 1));
}

// The time stamp of a still's name, which orders stills by the second they were made in.
Native stamp_of(const Native& still_name) {
    return still_name.substr(0, STAMP.size());
}

// The stills that no tidying deletes, however old: those given by path as their records hold them
// (the favourites', the still of the change just made), the one the desktop shows (the same file,
// however the system spells its path), and every one that a history kept aside as unreadable may
// name, so that the file, put right by hand, finds its stills.
class Spared {
  public:
    Spared(const Store& store, std::filesystem::path shown)
        : store_(store), shown_(std::move(shown)) {}

    void add(const std::filesystem::path& still) { paths_.insert(still.native()); }

    bool operator()(const std::filesystem::path& still) const {
        std::error_code ec;
        return paths_.contains(still.native()) ||
               store_.named_by_unreadable(utf8(still.filename())) ||
               (!shown_.empty() && std::filesystem::equivalent(still, shown_, ec));
    }

  private:
    const Store& store_;
    const std::filesystem::path shown_;
    std::set<Native> paths_;
};

// Deletes the stills in PICS outside the KEEP whose names sort last, but for the spared ones. The
// names lead with their time stamp, so name order is the order of making. Files of any other name
// are the user's: they stay and take no place among the KEEP. Every file-system error skips the
// file it concerns.
void prune(const Spared& spared) {
    std::vector<std::filesystem::path> stills;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(PICS, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        if (is_still_name(it->path().filename().native(), ".jpg"))
            stills.push_back(it->path());
    if (ec || stills.size() <= static_cast<std::size_t>(KEEP))
        return;
    std::sort(stills.begin(), stills.end());
    stills.resize(stills.size() - KEEP);
    for (const std::filesystem::path& still : stills) {
        // A folder named like a still is never deleted, empty or not.
        const bool folder =
            std::filesystem::is_directory(std::filesystem::symlink_status(still, ec));
        if (!folder && !spared(still))
            std::filesystem::remove(still, ec);
    }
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

void NewStill::keep(const std::filesystem::path& shown) noexcept {
    kept_ = true;
    try {
        app_.store.trim();
    } catch (...) {
        log.error("cannot trim the history");  // the next change trims it
    }
    // Every text in the history is valid UTF-8 (its reader refuses anything else), so each path
    // converts.
    try {
        Spared spared(app_.store, shown);
        spared.add(path);
        for (const Json& record : app_.store.list(true))
            if (const Json& still = member(record, "path"); still.is_string())
                spared.add(path_from_utf8(still.get_ref<const std::string&>()));
        prune(spared);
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

void remove_stray_stills(const Store& store, const std::filesystem::path& shown) {
    // The names of the stills in PICS that the history names, and the time stamp of the newest.
    // Several changes may fall in one second, so a stray still can share its stamp with the newest
    // recorded one and still sort before it.
    std::set<Native> recorded;
    Native newest;
    for (const Json& record : store.list())
        if (const Json& still = member(record, "path"); still.is_string()) {
            const std::filesystem::path path = path_from_utf8(still.get_ref<const std::string&>());
            if (path.parent_path() != PICS)
                continue;
            const Native name = path.filename().native();
            recorded.insert(name);
            if (is_still_name(name, ".jpg"))
                newest = std::max(newest, stamp_of(name));
        }
    const Spared spared(store, shown);
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(PICS, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const Native name = it->path().filename().native();
        const bool unrecorded = is_still_name(name, ".jpg") && !newest.empty() &&
                                stamp_of(name) >= newest && !recorded.contains(name) &&
                                !spared(it->path());
        if (is_still_name(name, ".tmp") || unrecorded)
            std::filesystem::remove(it->path(), ec);
        ec.clear();
    }
}

}  // namespace lumivane

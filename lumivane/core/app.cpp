/*
 * Loads the stored settings and saved scene into the App, builds the JSON answers the HTTP threads
 * send, and sorts the page's commands into those done on the caller's thread and those queued for
 * the main loop. Each answer fetches each shared value once and keeps its pointer, so replacements
 * made meanwhile by the main loop cannot change what that answer reads. A stored file that is
 * missing or refused counts as an empty object.
 */
#include "lumivane/core/app.h"

#include <algorithm>

#include "lumivane/base/clock.h"
#include "lumivane/base/json_value.h"
#include "lumivane/base/log.h"
#include "lumivane/base/utf8.h"
#include "lumivane/core/autostart.h"
#include "lumivane/core/commands.h"
#include "lumivane/core/folders.h"
#include "lumivane/core/json_files.h"
#include "lumivane/core/saved_state.h"
#include "lumivane/core/settings.h"
#include "lumivane/core/update_check.h"
#include "lumivane/scene/scene_params.h"
#include "lumivane/version.h"

namespace lumivane {
namespace {

// nullptr for a family that is not text or names no known style.
const FamilyInfo* family_info(const Json& family) {
    return family.is_string() ? STYLE_INFO.find(family.get_ref<const std::string&>()) : nullptr;
}

}  // namespace

// Any other kind, such as null or an object, has no text form.
std::optional<std::string> id_text(const Json& id) {
    if (id.is_string())
        return id.get<std::string>();
    if (id.is_number())
        return line_text(id);
    return std::nullopt;
}

// thumbs is taken from store, so store must stay declared before it, as it is.
App::App(std::string version_address)
    : store(DATA),
      thumbs(store.thumbs),
      cfg_(settings_from(read_stored(CONFIG, Json::value_t::object).value_or(Json::object()))),
      scene_(nullptr),
      current_id_(nullptr),
      check_({{"update", nullptr}, {"last_check", nullptr}}),
      version_address_(std::move(version_address)) {
    // scene_ and current_id_ start null and take their values from state.json once cfg_ is read.
    SavedState saved =
        saved_state_from(read_stored(STATE, Json::value_t::object).value_or(Json::object()));
    scene_.set(std::move(saved.scene));
    current_id_.set(std::move(saved.current_id));
}

// Copy, change, replace: a reader still holding the old pointer keeps a whole old value.
void App::set_cfg(const std::string& key, Json value) {
    Json next = *cfg_.get();
    next[key] = std::move(value);
    cfg_.set(std::move(next));
}

Json App::state() const {
    // First: the values read below are then at least as new as this command left them.
    const std::uint64_t done = carried_out_.load(std::memory_order_acquire);
    // Each value is held by shared_ptr from here on, unaffected by later set calls.
    const std::shared_ptr<const Json> scene = scene_.get();
    const Json id = current_id();
    std::optional<Json> record;
    // Only a string id can name a record; a null or numeric id leaves current_fav false.
    if (truth(id) && id.is_string())
        record = store.get(id.get_ref<const std::string&>());
    const std::shared_ptr<const Json> cfg = cfg_.get();
    const std::shared_ptr<const Json> check = check_.get();

    const Json& family = member(*scene, "family");
    const FamilyInfo* info = family_info(family);
    const Json& started = member(*scene, "started");
    const double hours = interval_hours(*cfg);
    // With no start time in the scene, the next change counts from now.
    const double from = started.is_number() ? started.get<double>() : epoch_seconds();

    Json styles = Json::array();
    const Json& enabled = member(*cfg, "styles");
    // One row per known family, in FAMILIES order; `on` is true only when the settings hold a
    // styles array naming it.
    for (const std::string_view name : FAMILIES) {
        const FamilyInfo& row = STYLE_INFO[name];
        styles.push_back({{"id", name},
                          {"label", row.label},
                          {"desc", row.desc},
                          {"on", enabled.is_array() && std::find(enabled.begin(), enabled.end(),
                                                                 Json(name)) != enabled.end()}});
    }
    // next_at is the start plus the interval in seconds, e.g. started 1000 with 2 hours gives 1000
    // + 7200 = 8200.
    return {{"family", family},
            {"family_label", info ? info->label : ""},
            {"moving", truth(member(*scene, "moving"))},
            {"current_id", id},
            {"current_fav", record && truth(member(*record, "favorite"))},
            {"next_at", from + hours * 3600},
            {"hours", member(*cfg, "hours")},
            {"mode", member(*cfg, "mode")},
            {"pause_covered", member(*cfg, "pause_covered")},
            {"autostart", autostart_on()},
            {"version", VERSION},
            {"update", check->at("update")},
            {"styles", std::move(styles)},
            {"last_check", check->at("last_check")},
            {"carried_out", done}};
}

// Records that are not objects pass unchanged; an unknown family labels itself.
Json App::history(bool fav) const {
    Json items = store.list(fav);
    for (Json& item : items) {
        if (!item.is_object())
            continue;
        const Json family = member(item, "family");
        const FamilyInfo* info = family_info(family);
        item["label"] = info ? Json(info->label) : family;
    }
    return items;
}

Json App::command(std::string_view name, const Json& posted) {
    // A copy, so member lookups below always see an object.
    const Json body = posted.is_object() ? posted : Json::object();
    if (name == "check_update") {
        // latest_version runs on the caller's thread; check_ is then replaced whole, so update and
        // last_check always come from the same check.
        const std::optional<Json> answer = latest_version(version_address_);
        Json found = offered_update(answer);
        check_.set({{"update", found}, {"last_check", check_outcome(answer)}});
        return {{"ok", true}, {"update", std::move(found)}};
    }
    if (name == "favorite") {
        // The page is told, and the log keeps why: the flag then stays as it was.
        try {
            // An id of another kind matches nothing, so no record changes and the answer is still
            // ok.
            if (const auto wid = id_text(member(body, "id", "")))
                store.favorite(*wid, truth(member(body, "on")));
        } catch (const std::exception& failure) {
            log.error("favorite failed");
            std::string reason;  // a path in it may come in the system's own code page
            append_mended_utf8(reason, failure.what());
            return {{"ok", false}, {"error", std::move(reason)}};
        }
        return {{"ok", true}};
    }
    static constexpr std::string_view queued[] = {"next", "apply", "settings", "open_folder",
                                                  "get_update"};
    // These return at once with the number from put, which state's carried_out reaches once the
    // main loop has done the command.
    if (std::find(std::begin(queued), std::end(queued), name) != std::end(queued))
        return {{"ok", true}, {"queued", put(std::string(name), body)}};
    return {{"ok", false}, {"error", "unknown"}};
}

}  // namespace lumivane

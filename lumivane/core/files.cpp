/*
 * Holds the default settings and the checks that turn config.json and state.json into values the
 * program can use, along with finding and creating the data folder. find_folders only computes
 * paths from an environment lookup; set_up_folders stores them in detail::folders once the data
 * folder exists, so DATA and the other paths stay empty until it succeeds. load and save move
 * whole JSON values to and from files. settings_from and saved_state_from then filter what was
 * loaded, putting a default or null in place of any value its readers cannot use.
 */
#include "lumivane/core/files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "lumivane/base/os.h"
#include "lumivane/scene/scene_params.h"

namespace lumivane {

namespace detail {
// Starts with empty paths; set_up_folders replaces it in a single assignment.
Folders folders;
}  // namespace detail

namespace {

// styles lists every family in FAMILIES order, so every look is enabled by default.
Json default_settings() {
    Json styles = Json::array();
    for (const std::string_view family : FAMILIES)
        styles.push_back(family);
    return {{"mode", "mix"}, {"hours", 8},       {"moving_share", 0.5},
            {"fps", 24},     {"styles", styles}, {"pause_covered", true}};
}

// Only keys of DEFAULTS reach this check. fps must also be above 0, so a file holding 0 or -5
// keeps the default 24.
bool usable(const std::string& key, const Json& value) {
    if (key == "hours" || key == "moving_share")
        return value.is_number();
    if (key == "fps")
        return value.is_number() && value.get<double>() > 0;
    if (key == "styles")
        return value.is_array();
    return true;  // mode, pause_covered: every reader copes with any value
}

}  // namespace

// Allocated and never freed, so it outlives any thread still reading it while the process ends.
const Json& DEFAULTS = *new Json(default_settings());

// A saved scene can be shown again only with a known look, an integer seed, a number `started`
// and, when it has one, a number `t`; anything else would fail every start or be due at once.
bool showable(const Json& scene) {
    // A missing member reads as null, which fails every check below.
    const Json family = scene.value("family", Json());
    const Json seed = scene.value("seed", Json());
    const Json started = scene.value("started", Json());
    const bool known_look =
        family.is_string() && std::find(FAMILIES.begin(), FAMILIES.end(),
                                        family.get_ref<const std::string&>()) != FAMILIES.end();
    // An unsigned seed beyond the signed range would wrap on its way to the renderer.
    const bool integer_seed =
        seed.is_number_integer() &&
        !(seed.is_number_unsigned() &&
          seed.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max());
    // isfinite refuses a `started` that converts to infinity or NaN.
    const bool number_started = started.is_number() && std::isfinite(started.get<double>());
    return known_look && integer_seed && number_started &&
           (!scene.contains("t") || scene["t"].is_number());
}

detail::Folders find_folders(const EnvLookup& lookup) {
    std::filesystem::path home;
    // USERPROFILE wins. Without it, HOMEDRIVE "C:" and HOMEPATH "\Users\me" give "C:\Users\me"; a
    // missing HOMEDRIVE leaves HOMEPATH on its own.
    if (const auto profile = lookup("USERPROFILE")) {
        home = path_from_utf8(*profile);
    } else if (const auto homepath = lookup("HOMEPATH")) {
        home = path_from_utf8(lookup("HOMEDRIVE").value_or("") + *homepath);
    } else {
        throw std::runtime_error("cannot find the home folder: USERPROFILE and HOMEPATH are unset");
    }
    const auto local = lookup("LOCALAPPDATA");
    detail::Folders out;
    // Without LOCALAPPDATA, the data folder sits directly in the home folder.
    out.data = (local ? path_from_utf8(*local) : home) / APP;
    out.pics = home / "Pictures" / APP;
    out.state = out.data / "state.json";
    out.config = out.data / "config.json";
    out.open_flag = out.data / "open.flag";
    return out;
}

void set_up_folders() {
    detail::Folders found = find_folders(env);
    std::error_code ec;
    // The error-code form lets the failure's message go into the exception raised below.
    std::filesystem::create_directories(found.data, ec);
    // is_directory also catches a file standing at that path, for which no error code may be set.
    if (ec || !std::filesystem::is_directory(found.data))
        throw std::runtime_error("cannot create the data folder " + utf8(found.data) + ": " +
                                 (ec ? ec.message() : "a file of that name is in the way"));
    // Assigned only after the folder exists, so a throw above leaves the stored paths as they
    // were.
    detail::folders = std::move(found);
}

Json load(const std::filesystem::path& path, Json fallback) {
    std::optional<std::string> bytes = read_file(path);
    if (!bytes)
        return fallback;
    std::string_view text = *bytes;
    // A UTF-8 byte-order mark is dropped before parsing, so it is not counted as text.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::optional<Json> value = parse_json(text);
    // A parse failure gives the fallback, just as a missing file does.
    return value ? std::move(*value) : fallback;
}

void save(const std::filesystem::path& path, const Json& obj) {
    write_file_atomically(path, file_text(obj));
}

Json settings_from(const Json& file) {
    // A non-object file counts as empty, so every known key takes its default.
    const Json given = file.is_object() ? file : Json::object();
    Json settings = Json::object();
    // Known keys come first, in DEFAULTS order, and unknown keys follow. Example: {"fps":0,"x":1}
    // gives every default, with fps 24, then x 1.
    for (const auto& [key, fallback] : DEFAULTS.items()) {
        const auto it = given.find(key);
        settings[key] = it != given.end() && usable(key, *it) ? *it : fallback;
    }
    for (const auto& [key, value] : given.items())
        if (!DEFAULTS.contains(key))
            settings[key] = value;
    return settings;
}

double interval_hours(const Json& settings) {
    const auto hours = settings.find("hours");
    if (hours != settings.end() && hours->is_number() && hours->get<double>() > 0)
        return hours->get<double>();
    // A missing, non-number or non-positive setting gives the default 8.
    return DEFAULTS["hours"].get<double>();
}

SavedState saved_state_from(const Json& file) {
    // Both fields start as null; a non-object file keeps them that way.
    SavedState state{nullptr, nullptr};
    if (!file.is_object())
        return state;
    // The object check comes first because showable looks up members.
    if (const auto scene = file.find("scene");
        scene != file.end() && scene->is_object() && showable(*scene))
        state.scene = *scene;
    // current_id is kept whatever its type.
    if (const auto id = file.find("current_id"); id != file.end())
        state.current_id = *id;
    return state;
}

}  // namespace lumivane

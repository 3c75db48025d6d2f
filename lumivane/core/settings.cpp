/*
 * Builds the default settings from the list of looks and lays a settings file's object over them
 * key by key. A known key keeps its default when its value fails a type check, and unknown keys
 * are copied after the known ones. positive_setting adds a second guard at read time, so a number
 * that passed the overlay but is zero or negative still falls back to its default.
 */
#include "lumivane/core/settings.h"

#include <string>

#include "lumivane/base/json_value.h"
#include "lumivane/scene/scene_params.h"

namespace lumivane {
namespace {

Json default_settings() {
    Json styles = Json::array();
    for (const std::string_view family : FAMILIES)
        styles.push_back(family);
    return {{"mode", "mix"}, {"hours", 8},       {"moving_share", 0.5},
            {"fps", 24},     {"styles", styles}, {"pause_covered", true}};
}

// "hours" and "moving_share" only need to be numbers here: positive_setting later turns a zero or
// negative "hours" into its default.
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

const Json& DEFAULTS = *new Json(default_settings());

Json settings_from(const Json& file) {
    const Json given = file.is_object() ? file : Json::object();
    Json settings = Json::object();
    for (const auto& [key, fallback] : DEFAULTS.items()) {
        const auto it = given.find(key);
        // A present but unusable value falls back: {"fps": 0} keeps fps at 24, and {"styles":
        // "aura"} keeps the full list.
        settings[key] = it != given.end() && usable(key, *it) ? *it : fallback;
    }
    for (const auto& [key, value] : given.items())
        if (!DEFAULTS.contains(key))
            settings[key] = value;
    return settings;
}

double positive_setting(const Json& settings, std::string_view key) {
    const Json& value = member(settings, key);
    if (value.is_number() && value.get<double>() > 0)
        return value.get<double>();
    // Relies on DEFAULTS holding `key` as a number; a key without a numeric default cannot be read
    // this way.
    return member(DEFAULTS, key).get<double>();
}

double interval_hours(const Json& settings) {
    return positive_setting(settings, "hours");
}

}  // namespace lumivane

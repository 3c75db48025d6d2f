// The program's names, folders and files, its default settings and the looks' descriptions, and
// the reading and writing of its own JSON files.
// The folders come from the environment once, at start (set_up_folders), which raises when the
// home folder cannot be found or the data folder cannot be created. `load` never raises for a
// file it cannot read or parse; `save` raises when it cannot write or replace the file, and the
// file then keeps its old content whole.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lumivane/base/clock.h"
#include "lumivane/base/json_text.h"
#include "lumivane/base/json_value.h"
#include "lumivane/base/os.h"
#include "lumivane/scene/palette.h"
#include "lumivane/version.h"

namespace lumivane {

namespace detail {
struct Folders {
    std::filesystem::path data, pics, state, config, open_flag;
};
extern Folders folders;
}  // namespace detail

// Fixed by set_up_folders before any other thread starts; only read afterwards.
inline const std::filesystem::path& DATA = detail::folders.data;            // per-user data folder
inline const std::filesystem::path& PICS = detail::folders.pics;            // the full-size stills
inline const std::filesystem::path& STATE = detail::folders.state;          // state.json
inline const std::filesystem::path& CONFIG = detail::folders.config;        // config.json
inline const std::filesystem::path& OPEN_FLAG = detail::folders.open_flag;  // open.flag

// Newest stills kept in PICS besides the favourites' stills.
inline constexpr int KEEP = 60;
// The hours between wallpapers that the "settings" command accepts.
inline constexpr std::array<int, 7> INTERVALS = {1, 2, 3, 4, 8, 12, 24};

struct StyleInfo {
    std::string_view label;
    std::string_view desc;
};
inline constexpr NamedTable<StyleInfo, 5> STYLE_INFO = {{{
    {"blocks", {"Blocks", "Rounded light, banded in color, glowing at the edges."}},
    {"spectrum", {"Spectrum", "Full-screen color, curving like a horizon."}},
    {"aura", {"Aura", "One soft shape on black."}},
    {"void", {"Swoosh", "Pink light cut by a dark curve."}},
    {"chrome", {"Chrome", "Ribbed liquid metal, lit in orange and blue."}},
}}};

// The default settings, in the order config.json keeps them. Never destroyed, since the HTTP
// threads read it until the process has ended.
extern const Json& DEFAULTS;

// The vendor's web site: scheme and host, no trailing slash.
inline constexpr std::string_view SITE = "https://lumivane.example";
// Under HKEY_CURRENT_USER: the key holding the start-at-sign-in value.
inline constexpr std::string_view RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// The data folder (APP in LOCALAPPDATA, else in the home folder) and the Pictures folder (APP in
// "Pictures" of the home folder). The home folder is USERPROFILE, else HOMEDRIVE followed by
// HOMEPATH; without either it cannot be found and this raises.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;
detail::Folders find_folders(const EnvLookup& lookup);

// Fixes DATA, PICS and the file paths from the process's environment and creates DATA with its
// missing parents.
void set_up_folders();

// The JSON value stored in `path`; `fallback` when the file cannot be read, is not UTF-8, is not
// JSON or is nested deeper than MAX_JSON_DEPTH. A UTF-8 byte-order mark is skipped.
Json load(const std::filesystem::path& path, Json fallback);

// Replaces `path` whole with the settings-file text of `obj`, through the ".tmp" sibling.
void save(const std::filesystem::path& path, const Json& obj);

// The settings: DEFAULTS overlaid by the value of config.json (anything but an object counts as
// an empty one). A known key whose value its readers cannot use keeps its default; unknown keys
// follow the six known ones in the file's order.
Json settings_from(const Json& file);

// The hours between wallpapers that the schedule uses: the setting when it is a number above 0,
// else the default, so a bad file can never make every moment due.
double interval_hours(const Json& settings);

// What state.json holds, from its value.
struct SavedState {
    Json scene;       // an object, or null when there is no scene that can be shown
    Json current_id;  // as stored; null when none
};
SavedState saved_state_from(const Json& file);

// Whether a scene can be shown: a known look, an integer seed, a number `started` and, when it has
// one, a number `t`.
bool showable(const Json& scene);

}  // namespace lumivane

// The settings: their defaults, the intervals the user may choose, the looks' labels and
// descriptions, and how the settings file's value is laid over the defaults. Nothing here fails.
#pragma once

#include <array>
#include <string_view>

#include "lumivane/base/json_text.h"
#include "lumivane/scene/palette.h"

namespace lumivane {

// The hours between wallpapers that the "settings" command accepts.
inline constexpr std::array<int, 7> INTERVALS = {1, 2, 3, 4, 8, 12, 24};

// A family's label and description, as the app window shows them.
struct FamilyInfo {
    std::string_view label;
    std::string_view desc;
};
inline constexpr NamedTable<FamilyInfo, 5> STYLE_INFO = {{{
    {"blocks", {"Blocks", "Rounded light, banded in color, glowing at the edges."}},
    {"spectrum", {"Spectrum", "Full-screen color, curving like a horizon."}},
    {"aura", {"Aura", "One soft shape on black."}},
    {"void", {"Swoosh", "Pink light cut by a dark curve."}},
    {"chrome", {"Chrome", "Ribbed liquid metal, lit in orange and blue."}},
}}};

// The default settings, in the order config.json keeps them. Never destroyed, since the HTTP
// threads read it until the process has ended.
extern const Json& DEFAULTS;

// The settings: DEFAULTS overlaid by the value of config.json (anything but an object counts as
// an empty one). A known key whose value its readers cannot use keeps its default; unknown keys
// follow the six known ones in the file's order.
Json settings_from(const Json& file);

// The setting `key` (one that DEFAULTS holds as a number) when it is a number above 0, else its
// default: a bad file can make no interval or frame last no time at all.
double positive_setting(const Json& settings, std::string_view key);

// The hours between wallpapers that the schedule uses: the positive setting `hours`, so a bad file
// can never make every moment due.
double interval_hours(const Json& settings);

}  // namespace lumivane

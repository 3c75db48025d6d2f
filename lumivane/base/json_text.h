// The JSON texts the program writes, each byte for byte as its readers expect. Both forms are pure
// ASCII (every other character as a \u escape, surrogate pairs beyond U+FFFF), keep the keys of an
// object in their own order, write integers in decimal and doubles in the shortest form that reads
// back to the same double, with ".0" or an exponent so they stay doubles (0.0, 8.0, 1e+16,
// 1.5e-07). A string that is not valid UTF-8 raises nlohmann::json's type_error.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace lumivane {

using Json = nlohmann::ordered_json;

// The settings and state files: one member or element per line, indented by one space per level,
// ", " never used, lines joined by CR LF, no line break at the end.
std::string file_text(const Json& value);

// The history file and the HTTP answers: one line, members and elements separated by ", ", each key
// followed by ": ".
std::string line_text(const Json& value);

}  // namespace lumivane

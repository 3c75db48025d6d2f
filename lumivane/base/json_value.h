// Reading JSON that comes from outside the program (its own files after an edit, the page's
// command bodies, the vendor's version answer): text in UTF-8, UTF-16 or UTF-32, nested no deeper
// than MAX_JSON_DEPTH, so that no value the program holds can take a recursive writer or copy
// past the stack; then the values read as their readers take them, whatever their kind. Nothing
// here raises: what cannot be read is none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lumivane/base/json_text.h"

namespace lumivane {

// The deepest nesting of arrays and objects that the program accepts anywhere.
inline constexpr int MAX_JSON_DEPTH = 512;

// The value of UTF-8 JSON text; none when the text is not UTF-8, not JSON or nested deeper than
// MAX_JSON_DEPTH. A byte-order mark is not JSON.
std::optional<Json> parse_json(std::string_view text);

// The UTF-8 text of JSON bytes, their encoding told by their first bytes as for JSON sent over a
// network: a byte-order mark of UTF-8, UTF-16 or UTF-32 (dropped), else the pattern of zero bytes
// at the start, else UTF-8. None when the bytes are not valid in that encoding.
std::optional<std::string> json_utf8(std::string_view bytes);

// Whether UTF-8 text is JSON that parse_json refuses for its depth alone: valid, but with arrays
// or objects nested deeper than MAX_JSON_DEPTH. Checked without building the value.
bool json_too_deep(std::string_view text);

// parse_json of json_utf8.
std::optional<Json> parse_json_bytes(std::string_view bytes);

// The truth value of a JSON value: false for null, false, 0, "", [] and {}; true otherwise.
bool truth(const Json& value);

// The member `key` of `object`; null when `object` is no object or has no such member.
const Json& member(const Json& object, std::string_view key);

// The member `key` of `object`; `fallback` when `object` is no object or has no such member.
Json member(const Json& object, std::string_view key, Json fallback);

}  // namespace lumivane

// The pieces of the local HTTP interface's routes (H::do_GET and H::do_POST): reading the request
// target, the static files of the page kept inside their folder, the thumbnails' ids, the media
// types, and a command's body. Only command_body raises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lumivane/base/json_text.h"

namespace lumivane {

// The most bytes of a command's body that are read.
inline constexpr std::size_t MAX_BODY = 65536;

// A request target less its fragment, split at its first "?"; a ";" in the path's last segment
// ends the path. Neither part is decoded.
struct Target {
    std::string_view path;
    std::string_view query;
};
Target split_target(std::string_view target);

// Text of a query, decoded: "+" is a blank, %XX escapes are bytes read as UTF-8 (what does not
// decode becomes U+FFFD), other bytes are ISO-8859-1 characters. The result is UTF-8.
std::string query_decode(std::string_view text);

// The first decoded value of the parameter `name` in `query` (pairs "name=value" split at "&",
// pairs without "=" or with an empty value skipped); none when there is none.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

// The media type of a file by its extension, any case; "application/octet-stream" for others.
std::string_view media_type(const std::filesystem::path& file);

// The file that "/ui/" followed by `rest` names: an existing regular file lying inside `ui_dir`
// (at any depth, links followed, compared as the file system compares paths), resolved; none for
// anything else, `ui_dir` itself, folders and absolute paths included. The bytes of `rest` are
// ISO-8859-1 characters and are not percent-decoded. Its "." and ".." segments are folded in the
// order they come, before the system follows the links of what is left, in time that grows with
// the length of `rest` alone.
std::optional<std::filesystem::path> ui_file(const std::filesystem::path& ui_dir,
                                             std::string_view rest);

// Whether a thumbnail id is at least one character and only letters and digits in the Unicode
// sense, its bytes read as ISO-8859-1.
bool is_thumb_id(std::string_view id);

// The number of bytes that a Content-Length value announces ("" is 0): decimal digits with an
// optional sign and blanks around them; none when it has another form or is below 0.
std::optional<std::uintmax_t> body_length(std::string_view value);

// The value of a command's body: JSON in UTF-8, UTF-16 or UTF-32, with or without a byte-order
// mark; none when it is not JSON. Raises for JSON nested deeper than MAX_JSON_DEPTH, a request
// that gets no answer.
std::optional<Json> command_body(std::string_view bytes);

}  // namespace lumivane

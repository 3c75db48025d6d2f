// A request target read as the page's routes read it: split into its path and query, and the
// query's values decoded. Nothing here raises but allocation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumivane {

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

}  // namespace lumivane

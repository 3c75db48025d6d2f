// The update check: which version the vendor's site calls current, whether it is later than the
// program's, and the daily check in the background. The site is asked over HTTPS with certificate
// checks; when it cannot be reached or answers with an error or anything but JSON, there is simply
// no newer version, and nothing is logged.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lumivane/base/json_text.h"
#include "lumivane/version.h"

namespace lumivane {

class App;

// Where the vendor's site answers with its current version: SITE + "/api/version".
extern const std::string VERSION_ADDRESS;

// How long the check waits to connect, and for each piece of the answer.
inline constexpr std::chrono::seconds CHECK_TIMEOUT{10};

// The time from the end of one background check to the start of the next.
inline constexpr std::chrono::seconds CHECK_INTERVAL{86400};

// The site's answer at `address`, parsed as JSON of any type, its encoding (UTF-8, UTF-16 or
// UTF-32, with or without a byte-order mark) told by its first bytes. None when the site cannot be
// reached, the time-out passes, the status is outside 200 to 299 or the body is not JSON. Raises
// only for an answer the HTTP client finds malformed (see https_get).
std::optional<Json> latest_version(const std::string& address = VERSION_ADDRESS,
                                   std::chrono::milliseconds timeout = CHECK_TIMEOUT);

// Whether the dotted version `remote` is later than `local`. Each piece between dots that is not
// empty and made of digit characters only (Unicode's decimal digits of every script, and forms
// such as superscript digits) counts, by its value, however long; other pieces are skipped. The
// sequences compare piece by piece, a longer one after its own beginning. A counted piece that
// holds a digit without a decimal value (a superscript digit) makes the answer false.
bool newer(std::string_view remote, std::string_view local = VERSION);

// What a check makes of the site's answer: the answer's `version`, as the answer holds it, when its
// text form (a string unchanged, a number in decimal) is newer than VERSION; else null. No answer,
// an answer that is not an object, a missing `version` and one of any other kind give null.
Json offered_update(const std::optional<Json>& answer);

// How a check went, for the page to tell the user: "newer" when the answer offers a newer version,
// "none" when it names a version (a string or a number) that is not newer, "failed" when the site
// gave no answer or one that names no version.
std::string check_outcome(const std::optional<Json>& answer);

// Runs "check_update" on `app` at once and then CHECK_INTERVAL after each check ends, for as long
// as the process lives; a check that raises is logged "background check" with its trace.
[[noreturn]] void background_checks(App& app);

// The same loop, pausing through `sleep`.
[[noreturn]] void background_checks(App& app,
                                    const std::function<void(std::chrono::seconds)>& sleep);

}  // namespace lumivane

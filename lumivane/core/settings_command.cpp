/*
 * Reads the fields of a "settings" request into optional new values. whole_number turns booleans,
 * integers, floats and numeric text into one long long, and interval_from accepts the result only
 * when it is one of INTERVALS. mode_from and families_from accept only known modes and known
 * looks, returning none otherwise. Nothing here writes a setting; applying the results is left to
 * the caller.
 */
#include "lumivane/core/settings_command.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "lumivane/core/settings.h"
#include "lumivane/scene/scene_params.h"

namespace lumivane {
namespace {

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Trims blanks and takes at most one sign, then digits only: " -12 " gives -12, while "+-3",
// "1e3", "0x10" and "" give none.
std::optional<long long> numeral(std::string_view text) {
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars would take a sign of its own; the digits must follow the one sign directly.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    unsigned long long magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // A magnitude above LLONG_MAX is refused before negating, so "-9223372036854775808" also gives
    // none. A magnitude too long for an unsigned long long fails inside from_chars.
    if (ec != std::errc() || end != text.data() + text.size() ||
        magnitude > static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
        return std::nullopt;
    const auto value = static_cast<long long>(magnitude);
    return negative ? -value : value;
}

}  // namespace

std::optional<long long> whole_number(const Json& value) {
    switch (value.type()) {
        case Json::value_t::boolean:
            return value.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer:
            return value.get<long long>();
        case Json::value_t::number_unsigned:
            // Values above LLONG_MAX would not convert to long long unchanged, so they give none.
            if (value.get<unsigned long long>() >
                static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
                return std::nullopt;
            return value.get<long long>();
        case Json::value_t::number_float: {
            // Truncation goes toward zero, so 2.9 gives 2 and -2.9 gives -2. The 9.2e18 bound lies
            // just below 2^63, which keeps the cast defined.
            const double number = std::trunc(value.get<double>());
            // Beyond what a long long holds no interval can be meant either.
            if (!std::isfinite(number) || std::abs(number) >= 9.2e18)
                return std::nullopt;
            return static_cast<long long>(number);
        }
        case Json::value_t::string:
            return numeral(value.get_ref<const std::string&>());
        default:
            return std::nullopt;
    }
}

std::optional<int> interval_from(const Json& value) {
    const std::optional<long long> hours = whole_number(value);
    // For example "8", 8.5 and 8 all give 8; true gives 1, which is an interval; 5 gives none.
    if (hours && std::find(INTERVALS.begin(), INTERVALS.end(), *hours) != INTERVALS.end())
        return static_cast<int>(*hours);
    return std::nullopt;
}

std::optional<std::string> mode_from(const Json& value) {
    // A value that is not a string never equals any of the three, so numbers and null give none.
    for (const char* mode : {"mix", "still", "moving"})
        if (value == mode)
            return mode;
    return std::nullopt;
}

std::optional<Json> families_from(const Json& value) {
    if (!value.is_array())
        return std::nullopt;
    Json families = Json::array();
    for (const Json& name : value)
        if (name.is_string() && is_family(name.get_ref<const std::string&>()))
            families.push_back(name);
    // A list that keeps nothing gives none, so this command never sets an empty styles list.
    if (families.empty())
        return std::nullopt;
    return families;
}

}  // namespace lumivane

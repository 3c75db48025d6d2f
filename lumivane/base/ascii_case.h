// ASCII letter case, for the names that protocols and the file system compare without it: header
// names, address schemes, file-name extensions. Only A to Z fold (to a to z); every other
// character, one outside ASCII included, stays as it is. Nothing here fails but allocation.
#pragma once

#include <algorithm>
#include <concepts>
#include <string>
#include <string_view>

namespace lumivane {

// `c` with A to Z folded to a to z: a byte of text or a UTF-16 code unit.
template <std::integral Char>
constexpr Char ascii_lower(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

namespace detail {

template <class Char>
std::basic_string<Char> ascii_lower_text(std::basic_string_view<Char> text) {
    std::basic_string<Char> out(text);
    for (Char& c : out)
        c = ascii_lower(c);
    return out;
}

}  // namespace detail

// `text` with A to Z folded to a to z.
inline std::string ascii_lower(std::string_view text) {
    return detail::ascii_lower_text(text);
}
inline std::wstring ascii_lower(std::wstring_view text) {
    return detail::ascii_lower_text(text);
}

// Whether `a` and `b` are the same text but for the case of their ASCII letters.
inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace lumivane

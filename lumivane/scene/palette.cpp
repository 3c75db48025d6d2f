/*
 * Builds the colour table once while the program loads, with _lin turning each hex string into
 * linear-light RGB. A malformed string raises during that static initialisation.
 */
#include "lumivane/scene/palette.h"

#include <cmath>

#include "lumivane/base/hex_digit.h"

namespace lumivane {

namespace detail {

Rgb _lin(std::string_view h) {
    while (!h.empty() && h.front() == '#')
        h.remove_prefix(1);
    // Only the first six characters after the hashes are read and anything after them is ignored.
    // Error messages show the string with its hashes stripped.
    if (h.size() < 6)
        throw std::invalid_argument("not a colour: \"" + std::string(h) + "\"");
    auto digit = [&](char ch) {
        const int value = hex_digit(ch);
        if (value < 0)
            throw std::invalid_argument("not a colour: \"" + std::string(h) + "\"");
        return value;
    };
    Rgb rgb{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int v = digit(h[2 * i]) * 16 + digit(h[2 * i + 1]);
        // Example: "80" gives v = 128 and (128 / 255)^2.2 ≈ 0.2195, while "00" gives 0 and "ff"
        // gives 1.
        rgb[i] = std::pow(v / 255.0, 2.2);
    }
    return rgb;
}

}  // namespace detail

const NamedTable<Rgb, 23> C = {{{
    {"black", detail::_lin("#050407")},   {"ink", detail::_lin("#0b0a14")},
    {"navy", detail::_lin("#0a1440")},    {"deep", detail::_lin("#0727b8")},
    {"blue", detail::_lin("#1e5bff")},    {"azure", detail::_lin("#1aa3ff")},
    {"cyan", detail::_lin("#33c8f5")},    {"ice", detail::_lin("#bfe8ff")},
    {"lilac", detail::_lin("#c7a8f2")},   {"violet", detail::_lin("#6b2bd9")},
    {"magenta", detail::_lin("#e02be0")}, {"pink", detail::_lin("#ff7fcf")},
    {"rose", detail::_lin("#ff4f8b")},    {"orange", detail::_lin("#ff7417")},
    {"ember", detail::_lin("#ff4512")},   {"red", detail::_lin("#f2301c")},
    {"amber", detail::_lin("#ffb12e")},   {"yellow", detail::_lin("#e9df2b")},
    {"lime", detail::_lin("#bfe33a")},    {"cream", detail::_lin("#ffe7d2")},
    {"white", detail::_lin("#fff6ee")},   {"peach", detail::_lin("#ffb08a")},
    {"sky", detail::_lin("#9cc9f5")},
}}};

}  // namespace lumivane

// The shared colours of the looks, in linear light, and the colour sets the looks draw from.
// Pure data, built once when the program loads and never changed: `C` turns a colour name into
// numbers; the stop lists and the rim list only ever name colours. The order of every table is
// part of the contract, because the looks pick from them by index with seeded draws.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace lumivane {

using Rgb = std::array<double, 3>;

// One stop of a colour ramp: a position from 0 to 1 and a colour name, a key of `C`.
struct ColorStop {
    double position;
    std::string_view name;
};

// A list of stops whose positions rise from 0 at the first to 1 at the last.
using StopList = std::span<const ColorStop>;

// A small map with fixed keys that keeps its entries in the order they were written.
template <class Value, std::size_t N>
struct NamedTable {
    std::array<std::pair<std::string_view, Value>, N> entries;

    constexpr const Value* find(std::string_view key) const {
        for (const auto& [name, value] : entries)
            if (name == key)
                return &value;
        return nullptr;
    }
    const Value& operator[](std::string_view key) const {
        if (const Value* value = find(key))
            return *value;
        throw std::out_of_range("no entry named \"" + std::string(key) + "\"");
    }
    constexpr auto begin() const { return entries.begin(); }
    constexpr auto end() const { return entries.end(); }
    static constexpr std::size_t size() { return N; }
};

// Colour name to linear-light RGB, 23 entries from "black" to "sky".
extern const NamedTable<Rgb, 23> C;

namespace detail {
inline constexpr ColorStop INNER_0[] = {
    {0, "cream"}, {0.35, "amber"}, {0.7, "orange"}, {1, "ember"}};
inline constexpr ColorStop INNER_1[] = {{0, "ice"}, {0.45, "cyan"}, {0.8, "azure"}, {1, "blue"}};
inline constexpr ColorStop INNER_2[] = {
    {0, "cream"}, {0.4, "pink"}, {0.75, "magenta"}, {1, "violet"}};
inline constexpr ColorStop INNER_3[] = {{0, "white"}, {0.45, "lilac"}, {0.8, "blue"}, {1, "deep"}};
inline constexpr ColorStop INNER_4[] = {{0, "cream"}, {0.5, "peach"}, {0.85, "rose"}, {1, "red"}};

inline constexpr ColorStop BAND_0[] = {
    {0, "deep"}, {0.3, "blue"}, {0.55, "lilac"}, {0.75, "pink"}, {1, "orange"}};
inline constexpr ColorStop BAND_1[] = {
    {0, "sky"}, {0.3, "amber"}, {0.55, "orange"}, {0.8, "pink"}, {1, "sky"}};
inline constexpr ColorStop BAND_2[] = {{0, "azure"}, {0.4, "ice"}, {0.65, "amber"}, {1, "ember"}};

// "#rrggbb" (any number of leading '#', digits in either case) to linear light: (v / 255)^2.2.
Rgb _lin(std::string_view h);
}  // namespace detail

// Block fills of a "blocks" scene whose blocks are graded radially.
inline constexpr std::array<StopList, 5> INNER_SETS = {
    detail::INNER_0, detail::INNER_1, detail::INNER_2, detail::INNER_3, detail::INNER_4};

// Block fills of a "blocks" scene whose blocks are banded.
inline constexpr std::array<StopList, 3> BANDS = {detail::BAND_0, detail::BAND_1, detail::BAND_2};

// Rim colours of the "blocks" look.
inline constexpr std::array<std::string_view, 5> RIMS = {"orange", "ember", "red", "magenta",
                                                         "blue"};

}  // namespace lumivane

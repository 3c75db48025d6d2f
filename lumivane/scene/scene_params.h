// Scene parameters: a look name, a seed and an aspect ratio become every value the two GPU
// passes need (`SceneParams`). The values are drawn from a generator seeded with the seed, in a
// fixed order per look, so a scene kept as look and seed is drawn again identically, bit for bit,
// whenever it is shown. An unknown look name raises std::runtime_error and gives no record.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

#include "lumivane/scene/mt19937.h"
#include "lumivane/scene/palette.h"

namespace lumivane {

// The look names; a look's index here is its number on the GPU.
inline constexpr std::array<std::string_view, 5> FAMILIES = {"blocks", "spectrum", "aura", "void",
                                                             "chrome"};

// The number on the GPU of the look named `family`; none for a name that is no look's.
constexpr std::optional<int> family_number(std::string_view family) {
    for (std::size_t i = 0; i < FAMILIES.size(); ++i)
        if (FAMILIES[i] == family)
            return static_cast<int>(i);
    return std::nullopt;
}

// Whether `name` is one of the looks' names.
constexpr bool is_family(std::string_view name) {
    return family_number(name).has_value();
}

// Strengths of the finish pass per look.
struct Finish {
    double grain;
    double vig;
    double blur;
};

inline constexpr NamedTable<Finish, 5> FINISH = {{{
    {"blocks", {0.035, 0.1, 6.0}},
    {"spectrum", {0.04, 0.1, 3.0}},
    {"aura", {0.032, 0.15, 6.0}},
    {"void", {0.045, 0.12, 4.0}},
    {"chrome", {0.018, 0.3, 1.5}},
}}};

// The renderer's uniform values for one scene, members in the order of the record's keys.
struct SceneParams {
    int fam = 0;                  // look number, index into FAMILIES
    std::array<double, 40> p{};   // look parameters; unused slots 0
    std::array<Rgb, 8> c{};       // rim colours; unused entries (0, 0, 0)
    std::array<double, 32> ra{};  // ramp A: 8 entries of r, g, b, position
    int na = 0;                   // ramp A entries in use, 1 to 8
    std::array<double, 32> rb{};  // ramp B
    int nb = 0;                   // ramp B entries in use
    double grain = 0;             // finish: grain strength
    double vig = 0;               // finish: vignette strength
    double blur = 0;              // finish: defocus tap distance in output pixels

    bool operator==(const SceneParams&) const = default;
};

// `aspect` is the picture's width over its height. Pure: same arguments, same record.
SceneParams scene_params(std::string_view family, std::int64_t seed, double aspect);

namespace detail {

// The generator of one scene_params call: MT19937 seeded with |seed| as 32-bit key words, and
// exactly the draws the looks need. Each draw's use of 32-bit outputs is fixed; one output more
// or less would shift every later value.
class Rng {
  public:
    explicit Rng(std::int64_t seed);

    double random() { return r.random(); }                          // [0, 1), 2 outputs
    double uniform(double a, double b) { return r.uniform(a, b); }  // a + (b - a) * random()
    int integers(int n) { return r.integers(n); }  // [0, n), 1 output per attempt; n >= 1

    template <class T>
    const T& choice(std::span<const T> seq) {
        if (seq.empty())
            throw std::runtime_error("choice from an empty sequence");
        return seq[static_cast<std::size_t>(integers(static_cast<int>(seq.size())))];
    }
    template <class T>
    const T& choice(std::span<const T> seq, std::span<const double> weights) {
        if (weights.empty())
            return choice(seq);
        return seq[weighted_index(seq.size(), weights)];
    }

    // How many 32-bit outputs the draws have taken so far.
    std::uint64_t consumed() const { return r.outputs(); }

  private:
    std::size_t weighted_index(std::size_t n, std::span<const double> weights);

    Mt19937 r;
};

// A stop list in the ramp layout: up to 8 entries of r, g, b, position; the rest zeros.
struct Ramp {
    std::array<double, 32> values{};
    int count = 0;
};
Ramp _stops(StopList stops);

// scene_params with the caller's generator, so tests can see what the draws consumed.
SceneParams draw_scene_params(Rng& rng, std::string_view family, double aspect);

}  // namespace detail

}  // namespace lumivane

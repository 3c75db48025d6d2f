/*
 * Turns a look name, a seed and an aspect ratio into a scene's full SceneParams. The seed becomes
 * MT19937 key words, and a new Rng is made per call. The look's branch then draws, in a fixed
 * order, look parameters, rim colours and up to two stop lists from the tables here and in the
 * palette. The stop lists are expanded into packed ramps through C, and the look's finish values
 * are added. Adding, removing or reordering a draw changes every value drawn after it for the same
 * seed.
 */
#include "lumivane/scene/scene_params.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace lumivane {

namespace detail {

namespace {

// The key is the low 32 bits, then the high 32 bits only when they are non-zero: seed 5 gives {5},
// and seed 2^32 + 7 gives {7, 1}. Only the magnitude counts, so a seed and its negation give the
// same key, and seed 0 gives {0}.
std::vector<std::uint32_t> key_words(std::int64_t seed) {
    // The magnitude without overflow, also for the most negative seed.
    std::uint64_t m =
        seed < 0 ? 0 - static_cast<std::uint64_t>(seed) : static_cast<std::uint64_t>(seed);
    std::vector<std::uint32_t> key{static_cast<std::uint32_t>(m)};
    if (m >> 32)
        key.push_back(static_cast<std::uint32_t>(m >> 32));
    return key;
}

}  // namespace

// The key always has at least one word, which seed_by_array requires.
Rng::Rng(std::int64_t seed) : r(key_words(seed)) {}

std::size_t Rng::weighted_index(std::size_t n, std::span<const double> weights) {
    if (weights.size() != n)
        throw std::runtime_error("choice() got " + std::to_string(weights.size()) +
                                 " weights for " + std::to_string(n) + " elements");
    std::vector<double> sums(n);
    double total = 0;
    for (std::size_t i = 0; i < n; ++i)
        sums[i] = total = total + weights[i];
    // Zero elements fail here, and so do weights that sum to zero, to a negative number, to
    // infinity or to NaN.
    if (!(total > 0) || !std::isfinite(total))
        throw std::runtime_error("choice() weights must add up to a positive finite number");
    // Takes one random() call, which is two 32-bit outputs, for any n. With weights 0.3, 0.3, 0.2,
    // 0.2 the sums are 0.3, 0.6, 0.8 and 1.0. x = 0.65 and x = 0.6 both give index 2, and x = 0.95
    // gives 3.
    const double x = random() * total;
    // Bisect to the right over all sums but the last: an x equal to a sum picks the next element,
    // and none picks beyond the last.
    return static_cast<std::size_t>(std::upper_bound(sums.begin(), sums.end() - 1, x) -
                                    sums.begin());
}

// Packs up to 8 stops as quadruples of r, g, b and position in stop order, so the second stop's
// position goes to values[7]. Names are resolved through C, so an unknown name raises
// std::out_of_range. The longest list here, SPECTRUM_0, has exactly 8 stops.
Ramp _stops(StopList stops) {
    Ramp ramp;
    ramp.count = static_cast<int>(std::min<std::size_t>(stops.size(), 8));
    for (int i = 0; i < ramp.count; ++i) {
        const Rgb& rgb = C[stops[i].name];
        ramp.values[4 * i] = rgb[0];
        ramp.values[4 * i + 1] = rgb[1];
        ramp.values[4 * i + 2] = rgb[2];
        ramp.values[4 * i + 3] = stops[i].position;
    }
    return ramp;
}

namespace {

constexpr double TWO_PI = 2 * 3.141592653589793;

constexpr ColorStop DEFAULT_RAMP[] = {{0, "black"}, {1, "white"}};
constexpr ColorStop BAR_RAMP[] = {{0, "white"}, {0.5, "cream"}, {1, "amber"}};

constexpr ColorStop SPECTRUM_0[] = {{0, "black"},     {0.18, "deep"}, {0.38, "blue"},
                                    {0.5, "azure"},   {0.62, "lime"}, {0.74, "amber"},
                                    {0.86, "orange"}, {1, "pink"}};
constexpr ColorStop SPECTRUM_1[] = {{0, "black"},  {0.2, "violet"},  {0.42, "magenta"},
                                    {0.6, "rose"}, {0.78, "orange"}, {1, "cream"}};
constexpr ColorStop SPECTRUM_2[] = {{0, "ink"},     {0.25, "deep"},   {0.45, "azure"}, {0.6, "ice"},
                                    {0.72, "pink"}, {0.86, "orange"}, {1, "amber"}};
constexpr ColorStop SPECTRUM_3[] = {
    {0, "sky"}, {0.25, "lilac"}, {0.5, "pink"}, {0.75, "orange"}, {1, "ember"}};
constexpr ColorStop SPECTRUM_4[] = {{0, "black"},      {0.3, "navy"},   {0.55, "violet"},
                                    {0.75, "magenta"}, {0.9, "orange"}, {1, "amber"}};
constexpr ColorStop SPECTRUM_5[] = {
    {0, "black"}, {0.25, "deep"}, {0.5, "magenta"}, {0.75, "orange"}, {1, "amber"}};
constexpr std::array<StopList, 6> SPECTRUM_SETS = {SPECTRUM_0, SPECTRUM_1, SPECTRUM_2,
                                                   SPECTRUM_3, SPECTRUM_4, SPECTRUM_5};

constexpr ColorStop AURA_0[] = {{0, "deep"},     {0.25, "blue"},  {0.45, "azure"},
                                {0.62, "amber"}, {0.8, "orange"}, {1, "ember"}};
constexpr ColorStop AURA_1[] = {
    {0, "violet"}, {0.3, "magenta"}, {0.55, "pink"}, {0.8, "amber"}, {1, "cream"}};
constexpr ColorStop AURA_2[] = {
    {0, "blue"}, {0.3, "azure"}, {0.5, "lilac"}, {0.72, "pink"}, {1, "orange"}};
constexpr ColorStop AURA_3[] = {
    {0, "deep"}, {0.35, "violet"}, {0.6, "rose"}, {0.85, "orange"}, {1, "amber"}};
constexpr std::array<StopList, 4> AURA_SETS = {AURA_0, AURA_1, AURA_2, AURA_3};

constexpr ColorStop VOID_0[] = {{0, "lilac"}, {0.35, "pink"}, {0.7, "magenta"}, {1, "violet"}};
constexpr ColorStop VOID_1[] = {{0, "sky"}, {0.3, "lilac"}, {0.6, "pink"}, {1, "peach"}};
constexpr ColorStop VOID_2[] = {{0, "magenta"}, {0.4, "pink"}, {0.7, "lilac"}, {1, "orange"}};
constexpr ColorStop VOID_3[] = {{0, "ice"}, {0.4, "lilac"}, {0.75, "pink"}, {1, "amber"}};
constexpr std::array<StopList, 4> VOID_SETS = {VOID_0, VOID_1, VOID_2, VOID_3};

constexpr ColorStop DUSK[] = {{0, "orange"}, {0.18, "amber"}, {0.32, "lilac"}, {0.5, "azure"},
                              {0.7, "blue"}, {0.85, "ice"},   {1, "orange"}};
constexpr ColorStop OCEAN[] = {{0, "cyan"},    {0.25, "ice"},   {0.45, "azure"},
                               {0.65, "blue"}, {0.8, "orange"}, {1, "cyan"}};
constexpr ColorStop EMBER[] = {{0, "ember"},   {0.3, "orange"}, {0.5, "peach"},
                               {0.7, "lilac"}, {0.85, "azure"}, {1, "ember"}};
// The chrome look draws a key from CHROME_PAL_KEYS and looks it up in this table, so a key missing
// here raises std::out_of_range.
constexpr NamedTable<StopList, 3> CHROME_PALS = {
    {{{"dusk", DUSK}, {"ocean", OCEAN}, {"ember", EMBER}}}};
constexpr std::array<std::string_view, 3> CHROME_PAL_KEYS = {"dusk", "ocean", "ember"};

constexpr std::array<int, 2> SIGNS = {-1, 1};

enum class Layout { single, pair, trio, bar_block };
constexpr std::array<Layout, 4> LAYOUTS = {Layout::single, Layout::pair, Layout::trio,
                                           Layout::bar_block};
constexpr std::array<double, 4> LAYOUT_WEIGHTS = {0.3, 0.3, 0.2, 0.2};

constexpr std::array<std::string_view, 3> AURA_RIMS = {"blue", "violet", "azure"};

// A block of the "blocks" look: centre x, centre y, half-width, half-height.
using Block = std::array<double, 4>;

// What a look's branch draws: the look parameters, rim colours and the two stop lists.
struct Draw {
    // Slots a look leaves unwritten stay 0 and colours stay black. ra and rb fall back to
    // DEFAULT_RAMP, and only the blocks look sets rb.
    std::array<double, 40> p{};
    std::array<Rgb, 8> cols{};
    StopList ra = DEFAULT_RAMP;
    StopList rb = DEFAULT_RAMP;
};

template <class T, std::size_t N>
const T& pick(Rng& rng, const std::array<T, N>& seq) {
    return rng.choice(std::span<const T>(seq));
}

// A scales horizontal centres and widths, while heights stay in vertical units.
void draw_blocks(Rng& rng, double A, Draw& d) {
    const Layout lay = rng.choice(std::span<const Layout>(LAYOUTS), LAYOUT_WEIGHTS);
    std::vector<Block> blocks;
    switch (lay) {
        case Layout::single: {
            const double x = rng.uniform(-0.2, 0.2) * A;
            const double hw = rng.uniform(0.42, 0.62) * A;
            const double hh = rng.uniform(0.62, 0.78);
            blocks = {{x, 0, hw, hh}};
            break;
        }
        case Layout::pair: {
            const double w1 = rng.uniform(0.26, 0.36) * A;
            const double gap = rng.uniform(0.03, 0.08) * A;
            // Example with A = 1, w1 = 0.3 and gap = 0.05: the centres are at ±0.35 and the inner
            // edges at ±0.05, so the space between the blocks is twice gap.
            blocks = {{-w1 - gap, 0, w1, 0.7}, {w1 + gap, 0, w1, 0.7}};
            break;
        }
        case Layout::trio: {
            const double w = 0.23 * A;
            // Centres 2.15 w apart leave 0.15 w between neighbouring blocks, and this layout makes
            // no draws.
            blocks = {{-2.15 * w, 0, w, 0.68}, {0, 0, w, 0.68}, {2.15 * w, 0, w, 0.68}};
            break;
        }
        case Layout::bar_block: {
            const double side = pick(rng, SIGNS);
            // With side = 1 and A = 1, the main block spans -0.2 to 0.64 and the bar spans -0.73
            // to -0.59 on the other side.
            blocks = {{side * 0.22 * A, 0, 0.42 * A, 0.72}, {-side * 0.66 * A, 0, 0.07 * A, 0.7}};
            break;
        }
    }
    // Each block takes nine slots from p[1]: centre x, centre y, half-width, half-height, then
    // five look values. Three blocks reach p[27].
    d.p[0] = static_cast<double>(blocks.size());
    // One band decision covers all blocks and is drawn after the layout.
    const bool banded = rng.random() < 0.6;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::size_t k = 1 + 9 * i;
        const bool bar = lay == Layout::bar_block && i == 1;
        for (std::size_t j = 0; j < 4; ++j)
            d.p[k + j] = blocks[i][j];
        // The bar skips the draw for this slot, fixed at 3, and is never banded, so a bar_block
        // scene takes one output pair fewer than two ordinary blocks.
        d.p[k + 4] = bar ? 3.0 : rng.uniform(3.5, 6);
        d.p[k + 5] = rng.uniform(0.09, 0.14);
        d.p[k + 6] = rng.uniform(0.08, 0.16);
        d.p[k + 7] = bar ? 0.0 : banded ? 1.0 : 0.0;
        d.p[k + 8] = rng.uniform(0.35, 0.8);
        d.cols[i] = C[pick(rng, RIMS)];
    }
    const std::span<const StopList> fills =
        banded ? std::span<const StopList>(BANDS) : std::span<const StopList>(INNER_SETS);
    d.ra = rng.choice(fills);
    // A bar_block scene takes BAR_RAMP for rb without a draw. Other layouts draw rb on its own
    // from the same fills, so it can repeat ra.
    d.rb = lay == Layout::bar_block ? StopList(BAR_RAMP) : rng.choice(fills);
}

void draw_spectrum(Rng& rng, Draw& d) {
    d.ra = pick(rng, SPECTRUM_SETS);
    const double bow = rng.uniform(0.12, 0.4);
    // The size and the sign of the bow are drawn separately: 0.2 with sign -1 gives -0.2.
    d.p[0] = bow * pick(rng, SIGNS);
    d.p[1] = rng.random() < 0.3 ? 1.0 : 0.0;
    d.p[2] = rng.uniform(1, 2.5);
    d.p[3] = rng.uniform(0, 6);
    d.p[4] = rng.uniform(0.2, 0.6);
}

void draw_aura(Rng& rng, double A, Draw& d) {
    d.ra = pick(rng, AURA_SETS);
    // bulge is drawn before p[0] even though it is stored in p[3], and p[13] reuses it plus an
    // offset between -0.6 and 0.6.
    const double bulge = rng.uniform(0, TWO_PI);
    d.p[0] = rng.uniform(-0.35, 0.35) * A;
    d.p[1] = rng.uniform(-0.1, 0.1);
    d.p[2] = rng.uniform(0.8, 1.1);
    d.p[3] = bulge;
    d.p[4] = rng.uniform(0.12, 0.25);
    // Scaled by min(1, 1.6 A): A = 0.5 gives 0.8, and any A of 0.625 or more gives 1.
    d.p[5] = rng.uniform(0.7, 0.88) * std::min(1.0, A * 1.6);
    for (int i = 6; i <= 8; ++i)
        d.p[i] = rng.uniform(0.02, 0.06);
    for (int i = 10; i <= 12; ++i)
        d.p[i] = rng.uniform(0, 6);
    d.p[13] = bulge + rng.uniform(-0.6, 0.6);
    d.cols[0] = C[pick(rng, AURA_RIMS)];
}

void draw_void(Rng& rng, double A, Draw& d) {
    d.ra = pick(rng, VOID_SETS);
    d.p[0] = rng.uniform(0, 6);
    d.p[1] = pick(rng, SIGNS);
    d.p[2] = rng.uniform(0.85, 1.0);
    d.p[3] = rng.uniform(-1.1, -0.5) * A;
    d.p[4] = rng.uniform(0.3, 1.1) * A;
    d.p[5] = rng.uniform(-0.2, 0.2);
    d.p[6] = pick(rng, SIGNS);
    d.p[7] = rng.uniform(0.35, 0.7);
    d.p[8] = rng.uniform(0.2, 0.4);
    d.p[9] = rng.uniform(1, 2);
    d.p[10] = rng.uniform(0.7, 1.3);
    d.p[11] = rng.uniform(0.18, 0.32);
}

// Uniform draws of the chrome look, one per slot from p[0] on.
constexpr std::array<std::array<double, 2>, 17> CHROME_RANGES = {{
    {0.35, 0.6},
    {2, 3.2},
    {0, 6.28},
    {0.08, 0.18},
    {5, 7},
    {0, 6.28},
    {-0.55, -0.15},
    {1.8, 2.6},
    {0, 6.28},
    {0, 6.28},
    {0.003, 0.005},
    {160, 240},
    {0, 6.28},
    {0.25, 0.6},
    {0.6, 1.0},
    {-0.8, 0.8},
    {-0.9, -0.3},
}};

void draw_chrome(Rng& rng, Draw& d) {
    // Makes one choice of palette key, then 17 uniform draws fill p[0] to p[16] in order.
    d.ra = CHROME_PALS[pick(rng, CHROME_PAL_KEYS)];
    for (std::size_t i = 0; i < CHROME_RANGES.size(); ++i)
        d.p[i] = rng.uniform(CHROME_RANGES[i][0], CHROME_RANGES[i][1]);
}

}  // namespace

SceneParams draw_scene_params(Rng& rng, std::string_view family, double aspect) {
    const double A = aspect;
    Draw d;
    // Any name other than the first four takes the chrome branch and makes its draws. An unknown
    // name then raises at the FINISH lookup below.
    if (family == "blocks")
        draw_blocks(rng, A, d);
    else if (family == "spectrum")
        draw_spectrum(rng, d);
    else if (family == "aura")
        draw_aura(rng, A, d);
    else if (family == "void")
        draw_void(rng, A, d);
    else
        draw_chrome(rng, d);

    // Ramps are expanded before the look is checked, so a bad colour name in a list raises
    // out_of_range first.
    const Ramp ra = _stops(d.ra);
    const Ramp rb = _stops(d.rb);
    const Finish* finish = FINISH.find(family);
    if (!finish)
        throw std::runtime_error("unknown look \"" + std::string(family) + "\"");

    SceneParams out;
    out.fam = *family_number(family);
    out.p = d.p;
    out.c = d.cols;
    out.ra = ra.values;
    out.na = ra.count;
    out.rb = rb.values;
    out.nb = rb.count;
    out.grain = finish->grain;
    out.vig = finish->vig;
    out.blur = finish->blur;
    return out;
}

}  // namespace detail

SceneParams scene_params(std::string_view family, std::int64_t seed, double aspect) {
    // A new generator per call means the same family, seed and aspect give the same parameters on
    // every call.
    detail::Rng rng(seed);
    return detail::draw_scene_params(rng, family, aspect);
}

}  // namespace lumivane

#include "lumivane/base/image.h"

#include <emmintrin.h>  // SSE2, which every x86-64 processor has

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace lumivane {

namespace {

// The bytes of a picture of this shape, looked at before any is allocated.
std::size_t byte_count(int width, int height, int channels) {
    if (width < 0 || height < 0 || (channels != 3 && channels != 4))
        throw std::invalid_argument("bad image shape");
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           static_cast<std::size_t>(channels);
}

}  // namespace

Image::Image(int width, int height, int channels)
    : width(width),
      height(height),
      channels(channels),
      pixels(byte_count(width, height, channels)) {}

void flip_vertical(Image& image) {
    for (int top = 0, bottom = image.height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(image.row(top), image.row(top) + image.stride(), image.row(bottom));
}

Size thumbnail_size(int width, int height, int box) {
    if (width <= box && height <= box)
        return {width, height};
    const double aspect = static_cast<double>(width) / height;
    // The other side's length, rounded toward the closer aspect ratio.
    const auto fit = [](double exact, auto error_of) {
        const int low = static_cast<int>(std::floor(exact));
        const int high = static_cast<int>(std::ceil(exact));
        return std::max(error_of(high) < error_of(low) ? high : low, 1);
    };
    if (width > height)
        return {box, fit(box / aspect, [&](int h) {
                    return h == 0 ? HUGE_VAL : std::abs(aspect - double(box) / h);
                })};
    return {fit(box * aspect, [&](int w) { return std::abs(aspect - double(w) / box); }), box};
}

namespace {

// The resampler is separable: each output row is first filtered down from the input rows it
// covers into a row of 16-bit samples with BETWEEN_BITS fractional bits, which is then filtered
// across. Weights are fixed point, 1.0 being 1 << WEIGHT_BITS, so that SSE2's multiply-add
// (_mm_madd_epi16) takes two weighted samples per 32-bit lane.
constexpr int WEIGHT_BITS = 14;
constexpr int BETWEEN_BITS = 6;  // 255 with the kernel's overshoot still fits 16 bits

double catmull_rom(double x) {
    x = std::abs(x);
    if (x < 1)
        return 1 - x * x * (2.5 - 1.5 * x);
    if (x < 2)
        return 2 - x * (4 + x * (0.5 * x - 2.5));
    return 0;
}

// How one side of the picture maps onto the other: output position i is the weighted sum of
// `taps` input positions from first[i] on. Input positions beyond an edge count as the edge's
// own, and the weights of every output position add up to exactly 1.0.
struct Filter {
    int taps = 0;  // even: the loops below take them in pairs
    std::vector<int> first;
    std::vector<std::int16_t> weights;  // `taps` per output position
};

Filter catmull_rom_filter(int in, int out) {
    // Shrinking stretches the kernel over more input pixels, so that every one of them counts.
    const double scale = static_cast<double>(out) / in;
    const double stretch = std::max(1.0, 1 / scale);
    const double radius = 2 * stretch;
    const int reach = std::min(static_cast<int>(std::ceil(2 * radius)), in);
    Filter filter;
    filter.taps = reach + reach % 2;
    filter.first.resize(out);
    filter.weights.resize(static_cast<std::size_t>(out) * filter.taps);
    std::vector<double> exact(filter.taps);
    for (int i = 0; i < out; ++i) {
        const double centre = (i + 0.5) / scale;
        // The input pixels whose centres lie strictly within the radius.
        const int low = static_cast<int>(std::floor(centre - radius - 0.5)) + 1;
        const int high = static_cast<int>(std::ceil(centre + radius - 0.5)) - 1;
        const int start = std::clamp(low, 0, in - reach);
        std::fill(exact.begin(), exact.end(), 0.0);
        double total = 0;
        for (int n = low; n <= high; ++n) {
            const double weight = catmull_rom((n + 0.5 - centre) / stretch);
            exact[std::clamp(n, 0, in - 1) - start] += weight;
            total += weight;
        }
        // Rounded one by one; what the rounding lost or gained goes to the largest weight, so a
        // plain colour stays exactly that colour.
        std::int16_t* weights = &filter.weights[static_cast<std::size_t>(i) * filter.taps];
        int sum = 0, largest = 0;
        for (int k = 0; k < filter.taps; ++k) {
            weights[k] =
                static_cast<std::int16_t>(std::lround(exact[k] / total * (1 << WEIGHT_BITS)));
            sum += weights[k];
            if (weights[k] > weights[largest])
                largest = k;
        }
        weights[largest] = static_cast<std::int16_t>(weights[largest] + (1 << WEIGHT_BITS) - sum);
        filter.first[i] = start;
    }
    return filter;
}

// Two weights side by side in every 32-bit lane, as _mm_madd_epi16 pairs them with samples:
// read as one 32-bit number, which on x86 has the first in its lower half.
__m128i weight_pair(const std::int16_t* weights) {
    std::int32_t pair;
    std::memcpy(&pair, weights, sizeof pair);
    return _mm_set1_epi32(pair);
}

// between[j] = Σ weights[k] · rows[k][j] for j below `length`, with BETWEEN_BITS fractional bits.
void filter_down(const std::uint8_t* const* rows, const std::int16_t* weights, int taps,
                 std::size_t length, std::int16_t* between) {
    constexpr int SHIFT = WEIGHT_BITS - BETWEEN_BITS;
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << (SHIFT - 1));
    std::size_t j = 0;
    for (; j + 16 <= length; j += 16) {
        __m128i sum[4] = {half, half, half, half};
        for (int k = 0; k < taps; k += 2) {
            // Sixteen samples of two rows, interleaved into pairs (row k, row k + 1).
            const __m128i pair = weight_pair(weights + k);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + j));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + j));
            const __m128i low = _mm_unpacklo_epi8(a, b), high = _mm_unpackhi_epi8(a, b);
            sum[0] = _mm_add_epi32(sum[0], _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), pair));
            sum[1] = _mm_add_epi32(sum[1], _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), pair));
            sum[2] = _mm_add_epi32(sum[2], _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), pair));
            sum[3] = _mm_add_epi32(sum[3], _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), pair));
        }
        for (int half_row = 0; half_row < 2; ++half_row)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(between + j + 8 * half_row),
                             _mm_packs_epi32(_mm_srai_epi32(sum[2 * half_row], SHIFT),
                                             _mm_srai_epi32(sum[2 * half_row + 1], SHIFT)));
    }
    for (; j < length; ++j) {
        std::int32_t sum = 1 << (SHIFT - 1);
        for (int k = 0; k < taps; ++k)
            sum += weights[k] * rows[k][j];
        between[j] = static_cast<std::int16_t>(sum >> SHIFT);
    }
}

constexpr int ACROSS_SHIFT = WEIGHT_BITS + BETWEEN_BITS;

std::uint8_t clamp_byte(std::int64_t value) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, 255));
}

// A pixel from its filtered sums, which have ACROSS_SHIFT fractional bits: rounded and limited
// to 0..255.
void put_rgb(__m128i sum, std::uint8_t* out) {
    const __m128i value =
        _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << (ACROSS_SHIFT - 1))), ACROSS_SHIFT);
    const __m128i words = _mm_packs_epi32(value, value);
    const std::uint32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out, &bytes, 3);
}

// The same for colours weighted by their alpha: each is divided by the filtered alpha before
// that is limited to 255, so that where the kernel overshoots full opacity it does not brighten
// the colour.
void put_straight_rgba(__m128i sum, std::uint8_t* out) {
    alignas(16) std::int32_t sums[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), sum);
    const std::int64_t alpha = sums[3];
    for (int c = 0; c < 3; ++c)
        out[c] = alpha <= 0 ? 0 : clamp_byte((sums[c] * std::int64_t{255} + alpha / 2) / alpha);
    out[3] = clamp_byte((alpha + (1 << (ACROSS_SHIFT - 1))) >> ACROSS_SHIFT);
}

// A row filtered across: out's pixel i = Σ weights · the filter's pixels of `between` for i.
// `between` holds one readable sample more than the pixels the filter reaches, for the loads of
// four samples that a pixel of three channels makes.
template <int CHANNELS>
void filter_across(const std::int16_t* between, const Filter& filter, std::uint8_t* out) {
    const std::int16_t* weights = filter.weights.data();
    for (const int first : filter.first) {
        const std::int16_t* pixel = between + static_cast<std::size_t>(first) * CHANNELS;
        __m128i sum = _mm_setzero_si128();
        for (int k = 0; k < filter.taps; k += 2, pixel += 2 * CHANNELS, weights += 2) {
            // The channels of two neighbouring pixels, paired: (R0 R1 G0 G1 B0 B1 A0 A1).
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel + CHANNELS));
            sum =
                _mm_add_epi32(sum, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weight_pair(weights)));
        }
        if constexpr (CHANNELS == 3)
            put_rgb(sum, out);
        else
            put_straight_rgba(sum, out);
        out += CHANNELS;
    }
}

// Catmull-Rom resampling; the colours of an RGBA image come in weighted by their alpha
// (premultiplied) and go out straight.
Image resample(const Image& image, int width, int height) {
    const Filter across = catmull_rom_filter(image.width, width);
    const Filter down = catmull_rom_filter(image.height, height);
    Image out(width, height, image.channels);
    // A filter reaches at most one position past the picture (the zero weight that makes its
    // taps even).
    std::vector<std::int16_t> between(image.stride() + image.channels + 1);
    std::vector<const std::uint8_t*> rows(down.taps);
    for (int y = 0; y < height; ++y) {
        for (int k = 0; k < down.taps; ++k)
            rows[k] = image.row(std::min(down.first[y] + k, image.height - 1));
        filter_down(rows.data(), &down.weights[static_cast<std::size_t>(y) * down.taps], down.taps,
                    image.stride(), between.data());
        if (image.channels == 3)
            filter_across<3>(between.data(), across, out.row(y));
        else
            filter_across<4>(between.data(), across, out.row(y));
    }
    return out;
}

// Colours weighted by their alpha (premultiplied).
void premultiply(Image& image) {
    for (std::size_t i = 0; i < image.pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            image.pixels[i + c] =
                static_cast<std::uint8_t>((image.pixels[i + c] * image.pixels[i + 3] + 127) / 255);
}

}  // namespace

Image resized(const Image& image, int width, int height) {
    if (image.width <= 0 || image.height <= 0 || width <= 0 || height <= 0)
        throw std::runtime_error("cannot resize an image to or from no pixels");
    if (image.channels == 3)
        return resample(image, width, height);
    Image weighted = image;
    premultiply(weighted);
    return resample(weighted, width, height);
}

Image thumbnail(const Image& image, int box) {
    const Size size = thumbnail_size(image.width, image.height, box);
    if (size == Size{image.width, image.height})
        return image;
    return resized(image, size.width, size.height);
}

}  // namespace lumivane

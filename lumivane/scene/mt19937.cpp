/*
 * Holds the seeding, state refresh and derived draws of the generator. next32 walks the state
 * array and calls twist when pos_ reaches N, and each draw here is built only from next32 outputs.
 */
#include "lumivane/scene/mt19937.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace lumivane {

void Mt19937::seed_by_array(std::span<const std::uint32_t> key) {
    if (key.empty())
        throw std::invalid_argument("MT19937 needs at least one key word");
    // The state is first filled from a fixed seed word, and then the key is mixed in over max(N,
    // key size) steps, so short keys repeat.
    mt_[0] = 19650218u;
    for (int i = 1; i < N; ++i)
        mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);

    const int words = static_cast<int>(key.size());
    int i = 1;
    int j = 0;
    for (int k = std::max(N, words); k > 0; --k) {
        mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1664525u)) + key[j] +
                 static_cast<std::uint32_t>(j);
        ++i;
        ++j;
        if (i >= N) {
            mt_[0] = mt_[N - 1];
            i = 1;
        }
        if (j >= words)
            j = 0;
    }
    for (int k = N - 1; k > 0; --k) {
        mt_[i] = (mt_[i] ^ ((mt_[i - 1] ^ (mt_[i - 1] >> 30)) * 1566083941u)) -
                 static_cast<std::uint32_t>(i);
        ++i;
        if (i >= N) {
            mt_[0] = mt_[N - 1];
            i = 1;
        }
    }
    // The next twist reads only the top bit of word 0, because it rewrites word 0 before reading
    // the other bits; pos_ = N makes the first next32 twist.
    mt_[0] = 0x80000000u;
    pos_ = N;
}

void Mt19937::twist() {
    for (int kk = 0; kk < N; ++kk) {
        const std::uint32_t y = (mt_[kk] & 0x80000000u) | (mt_[(kk + 1) % N] & 0x7FFFFFFFu);
        mt_[kk] = mt_[(kk + 397) % N] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
    }
    pos_ = 0;
}

double Mt19937::random() {
    const std::uint32_t a = next32() >> 5;
    const std::uint32_t b = next32() >> 6;
    // a keeps 27 bits and b keeps 26, so a * 2^26 + b is a 53-bit integer, and dividing by 2^53
    // puts it in [0, 1).
    return (a * 67108864.0 + b) / 9007199254740992.0;
}

double Mt19937::uniform(double a, double b) {
    const double u = random();
    return a + (b - a) * u;
}

int Mt19937::integers(int n) {
    if (n < 1)
        throw std::runtime_error("integers() needs a bound of at least 1, got " +
                                 std::to_string(n));
    // Rejection on the top k bits, where k is the bit width of n: for n = 5, k = 3, r runs from 0
    // to 7, and 5 to 7 are drawn again.
    const int k = std::bit_width(static_cast<unsigned>(n));
    for (;;) {
        const std::uint32_t r = next32() >> (32 - k);
        if (r < static_cast<std::uint32_t>(n))
            return static_cast<int>(r);
    }
}

}  // namespace lumivane

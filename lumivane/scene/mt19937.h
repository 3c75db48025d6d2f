// MT19937 as published, with the reference seeding by an array of 32-bit key words
// (init_by_array), and the few draws built on its 32-bit outputs. std::mt19937 with std::seed_seq
// seeds differently, and a scene must be drawn again identically from its seed on every run and
// machine, so the generator is our own. Each draw takes a fixed number of outputs (integers one
// per attempt): one output more or less would shift every later value.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace lumivane {

class Mt19937 {
  public:
    explicit Mt19937(std::span<const std::uint32_t> key) { seed_by_array(key); }

    void seed_by_array(std::span<const std::uint32_t> key);

    // One tempered 32-bit output; the state is twisted whenever it is used up.
    std::uint32_t next32() {
        ++outputs_;
        if (pos_ == N)
            twist();
        std::uint32_t y = mt_[pos_++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        return y;
    }

    double random();                     // [0, 1) with 53 bits, 2 outputs
    double uniform(double a, double b);  // a + (b - a) * random()
    int integers(int n);                 // [0, n) from the top bits, 1 output per attempt; n >= 1

    // How many 32-bit outputs have been taken since the generator was made.
    std::uint64_t outputs() const { return outputs_; }

  private:
    static constexpr int N = 624;
    void twist();

    std::array<std::uint32_t, N> mt_{};
    int pos_ = N;
    std::uint64_t outputs_ = 0;
};

}  // namespace lumivane

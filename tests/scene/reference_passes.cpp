/*
 * Computes on the CPU, in double precision, what the scene and finish passes give for one texel or
 * pixel. reference_scene_texel builds a ScenePass from a scene's parameters with every uniform
 * narrowed to float, maps the texel centre into look coordinates, picks one of five looks by fam
 * and cuts negative channels to 0. reference_finished_pixel takes a scene texture read back from
 * the GPU, defocuses it with nine bilinear taps, and hands the blend to reference_finish for
 * vignette, roll-off, gamma and grain, which draws its noise from grain_hash.
 */
#include "reference_passes.h"

#include <algorithm>
#include <cmath>

namespace lumivane::testing {

namespace {

// Fixed colours of the scene program.
constexpr Colour ORANGE = {1.0, 0.178, 0.008};
constexpr Colour AZURE = {0.010, 0.366, 1.0};
constexpr Colour NAVY = {0.0, 0.007, 0.051};
constexpr Colour BLUE = {0.013, 0.105, 1.0};
constexpr Colour INK = {0.003, 0.003, 0.008};
constexpr Colour CREAM = {1.0, 0.797, 0.644};

// Colour arithmetic is channel-wise; the left operand is taken by value so the result is built in
// that copy.
Colour operator+(Colour a, const Colour& b) {
    for (int i = 0; i < 3; ++i)
        a[i] += b[i];
    return a;
}
Colour operator*(Colour a, double k) {
    for (double& v : a)
        v *= k;
    return a;
}
// Linear blend: s = 0 gives a and s = 1 gives b. s is not clamped, and every caller here passes a
// smoothstep, a clamped value or a bilinear fraction already in [0, 1].
Colour mix(const Colour& a, const Colour& b, double s) {
    return a * (1 - s) + b * s;
}

// Logistic curve from 0 to 1, with its argument clamped to ±60 so exp stays finite.
double sig(double x) {
    return 1 / (1 + std::exp(-std::clamp(x, -60.0, 60.0)));
}

// Smoothstep on [0, 1], flat at 0 below and 1 above; e.g. sm(0.25) = 0.0625 * 2.5 = 0.15625.
double sm(double x) {
    const double c = std::clamp(x, 0.0, 1.0);
    return c * c * (3 - 2 * c);
}

double sq(double x) {
    return x * x;
}

// The angle of (x, y); the origin, where atan2 has no answer, gets 0.
double angle(double y, double x) {
    return x == 0 && y == 0 ? 0 : std::atan2(y, x);
}

// The scene program over one scene's uniforms, held as the GPU holds them: in single precision.
struct ScenePass {
    int fam;
    // The look's 40 parameters; each look reads its own indices, so what an index means depends on
    // fam.
    std::array<double, 40> P;
    // Eight colours: blocks uses c[0..2] for block edges and aura uses c[0] for its rim.
    std::array<Colour, 8> c;
    // Ramps packed four doubles per stop (r, g, b, then the stop's position), up to eight stops;
    // na and nb give how many are used.
    std::array<double, 32> ra, rb;
    int na, nb;
    double T;   // u_t
    double sh;  // u_res.y, the scene texture's height

    // Every uniform, t included, is rounded to float and widened back so the reference starts from
    // the same values the GPU gets; sh is an integer and stays exact.
    ScenePass(const SceneParams& s, double t, int scene_height)
        : fam(s.fam), na(s.na), nb(s.nb), T(static_cast<float>(t)), sh(scene_height) {
        auto narrow = [](double v) { return static_cast<double>(static_cast<float>(v)); };
        std::transform(s.p.begin(), s.p.end(), P.begin(), narrow);
        std::transform(s.ra.begin(), s.ra.end(), ra.begin(), narrow);
        std::transform(s.rb.begin(), s.rb.end(), rb.begin(), narrow);
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 3; ++j)
                c[i][j] = narrow(s.c[i][j]);
    }

    // Starts at stop 0's colour and walks the stops in order; each stop i whose left position
    // r[4i-1] has been reached replaces c with a smoothstep blend of stops i-1 and i, so the last
    // reached segment wins. With black at 0, white at 1 and t = 0.25 the result is grey 0.15625.
    // The width floor of 0.0001 turns two stops at one position into a near-step instead of a
    // division by zero; with n = 1 stop 0 comes back for every t.
    static Colour ramp(const std::array<double, 32>& r, int n, double t) {
        t = std::clamp(t, 0.0, 1.0);
        auto colour = [&](int i) { return Colour{r[4 * i], r[4 * i + 1], r[4 * i + 2]}; };
        Colour c = colour(0);
        for (int i = 1; i < 8 && i < n; ++i) {
            const double p0 = r[4 * i - 1], p1 = r[4 * i + 3];
            if (t >= p0)
                c = mix(colour(i - 1), colour(i), sm((t - p0) / std::max(p1 - p0, 0.0001)));
        }
        return c;
    }
    Colour rampA(double t) const { return ramp(ra, na, t); }
    Colour rampB(double t) const { return ramp(rb, nb, t); }

    // Sums up to min(P[0], 3) superellipse blocks, each read from nine parameters at P[1 + 9i]:
    // centre, half sizes, exponent, softness, edge width, a ramp-direction flag and edge strength;
    // centres and size drift slowly with T.
    Colour blocks(double px, double py) const {
        Colour col{};
        const int count = static_cast<int>(P[0]);
        for (int i = 0; i < 3 && i < count; ++i) {
            const int k = 1 + 9 * i;
            const double cx = P[k] + 0.015 * std::sin(0.05 * T + 2.1 * i);
            const double cy = P[k + 1] + 0.02 * std::sin(0.04 * T + 1.3 * i);
            const double br = 1 + 0.03 * std::sin(0.09 * T + 2.7 * i);
            const double hw = P[k + 2] * br, hh = P[k + 3] * br;
            const double n = P[k + 4], soft = P[k + 5];
            const double qx = std::abs(px - cx) / hw, qy = std::abs(py - cy) / hh;
            // Superellipse norm of the offset in half-size units: 1 on the outline, below 1
            // inside; n = 2 makes it an ellipse.
            const double d = std::pow(std::pow(qx, n) + std::pow(qy, n), 1 / n);
            // body rises from 0 outside to 1 inside over a width set by soft; edge is a band
            // around d = 1 of width P[k+6], faded out inside by the sigmoid centred at d = 0.86.
            const double body = sig((1 - d) / soft);
            const double edge = std::exp(-sq((d - 1) / P[k + 6])) * sig((d - 0.86) / 0.05);
            const double e = std::hypot((px - cx) / hw, (py - cy) / hh);
            Colour inner;
            // Above 0.5 the ramp runs vertically, ty 0 at cy - hh and 1 at cy + hh, scaled from
            // 1.05 at the centre to 0.8 where e reaches 1.25; otherwise it runs outward by e.
            // Block 1 uses ramp B, the others ramp A.
            if (P[k + 7] > 0.5) {
                const double ty =
                    (py - (cy - hh)) / (2 * hh) + 0.06 * std::sin(0.035 * T + 1.7 * i);
                const double tr = std::clamp(e / 1.25, 0.0, 1.0);
                inner = (i == 1 ? rampB(ty) : rampA(ty)) * (1.05 - 0.25 * tr);
            } else {
                const double tr = std::clamp(e / 1.25 + 0.05 * std::sin(0.06 * T + i), 0.0, 1.0);
                inner = i == 1 ? rampB(tr) : rampA(tr);
            }
            // Blocks add rather than blend, so where they overlap a channel can exceed 1.
            col = col + inner * body + c[i] * (edge * P[k + 8]);
        }
        return col;
    }

    // s runs from 0 at y = -1 to 1 at y = 1, bent by bow * (px/A)^2 and two small waves, and P[1]
    // > 0.5 flips it; e.g. at px = 0, y = 0, T = 0 with P[2] = P[3] = 0, s = 0.5. The ramp is
    // scaled by 1.12 and darkened by up to P[4] only where |px|/A exceeds 0.55.
    Colour spectrum(double px, double py, double A) const {
        const double y = P[1] > 0.5 ? -py : py;
        const double bow = P[0] * (1 + 0.2 * std::sin(0.035 * T));
        const double s = (y + 1) / 2 + bow * sq(px / A) +
                         0.04 * std::sin(px * P[2] + P[3] + 0.03 * T) +
                         0.012 * std::sin(0.05 * T + 0.8 * px);
        const Colour col = rampA(s) * 1.12;
        const double side = 1 - P[4] * sm((std::abs(px) / A - 0.55) / 0.45);
        return col * side;
    }

    // A blob near (P[0], P[1]), stretched by P[2], whose radius P[5] is modulated by harmonics 1
    // to 4 of the angle; d is distance in radius units, so d = 1 is the outline. Ramp A runs
    // across it along angle th, filled by body plus a soft core, with a rim of c[0] near d = 0.98.
    Colour aura(double px, double py) const {
        const double dx = px - (P[0] + 0.03 * std::sin(0.03 * T));
        const double dy = py - (P[1] + 0.02 * std::sin(0.04 * T));
        const double ang = angle(dy, dx);
        const double r = std::hypot(dx * P[2], dy / P[2]);
        const double bulge = P[3] + 0.15 * std::sin(0.02 * T);
        double wob = P[4] * std::cos(ang - bulge);
        // Harmonic i has amplitude P[4+i]/i and phase P[8+i], so P[6..8] and P[10..12] feed
        // harmonics 2 to 4.
        for (int i = 2; i <= 4; ++i)
            wob += P[4 + i] / i * std::cos(i * ang + P[8 + i] + 0.03 * i * T);
        const double d = r / (P[5] * (1 + wob));
        const double th = P[13] + 0.25 * std::sin(0.015 * T);
        const double u = (dx * std::cos(th) + dy * std::sin(th)) / 1.7 + 0.5;
        const double core = 0.3 * std::exp(-sq(d / 0.5));
        const double body = sig((1 - d) / 0.1);
        const double rim = std::exp(-sq((d - 0.98) / 0.08));
        return rampA(u) * (body + core) + c[0] * (rim * 0.45);
    }

    // Background is ramp A scaled by P[2]; over it a dark band follows a curve from x0 = P[3] to
    // x1 = P[4], where sd is the signed distance to a band of half-thickness thick, tapered at
    // both ends by sin(pi * xs)^P[10].
    Colour voidf(double px, double py, double A) const {
        const double g = std::clamp(
            0.5 + 0.35 * std::sin(1.6 * px / A + P[0] + 0.02 * T) + 0.3 * py * P[1], 0.0, 1.0);
        const Colour bg = rampA(g) * P[2];
        const double x0 = P[3], x1 = P[4];
        const double xs = std::clamp((px - x0) / (x1 - x0), 0.0, 1.0);
        const double curve = P[5] + P[6] * (4 * P[7] * sq(xs - 0.5) - P[8]) +
                             0.08 * std::sin(3.14159 * xs * P[9]) +
                             0.03 * std::sin(0.05 * T + 3 * xs);
        const double taper = std::pow(std::clamp(std::sin(3.14159 * xs), 0.0, 1.0), P[10]);
        const double thick = P[11] * taper * (1 + 0.05 * std::sin(0.07 * T));
        double sd = std::abs(py - curve) - thick;
        // Beyond either end of the band the distance is taken to the point where the curve ends,
        // so the band closes with a rounded cap.
        if (const double dx = std::max({x0 - px, px - x1, 0.0}); dx > 0)
            sd = std::hypot(dx, py - curve);
        // vd is the band's coverage, 1 inside; the orange glow peaks just outside at sd = 0.06 and
        // is hidden under the band, while the blue glow near sd = 0.2 is added everywhere.
        const double vd = sig(-sd / 0.05);
        const double orange = std::exp(-sq((sd - 0.06) / 0.07));
        const double blue = std::exp(-sq((sd - 0.2) / 0.1));
        return bg * (1 - vd) + ORANGE * (orange * 0.9 * (1 - vd)) + AZURE * (blue * 0.25);
    }

    // A two-wave offset shared by chromeH and chromeSurf, so the surface's edge and its relief
    // move together.
    double warp(double x, double y) const {
        return P[0] * std::sin(x * P[1] + P[2] + 0.01 * T) +
               P[3] * std::sin(x * P[4] + P[5] + 1.5 * y + 0.015 * T);
    }

    // u is y after the warp; surf fades the relief in over 0.35 above u = P[6], and mask makes the
    // ribs strongest within P[14] of u = P[6] + P[13].
    double chromeH(double px, double py, double A) const {
        const double x = px / A, y = py;
        const double u = y - warp(x, y);
        const double surf = sm((u - P[6]) / 0.35);
        const double swell =
            0.5 * std::sin(u * P[7] + P[8] + 0.02 * T) + 0.25 * std::sin(3 * x + 2 * u + P[9]);
        const double ribs = P[10] * std::sin(u * P[11] + 1.5 * std::sin(5 * x + P[12]) - 0.25 * T);
        const double mask = 0.35 + 0.65 * sm(1 - std::abs(u - P[6] - P[13]) / P[14]);
        return swell * surf + ribs * mask * surf;
    }

    double chromeSurf(double px, double py, double A) const {
        const double x = px / A, y = py;
        return sm((y - warp(x, y) - P[6]) / 0.35);
    }

    // Shades the height field as a mirror: the normal comes from central differences e = 2/sh
    // apart, which is one scene texel since py spans 2 over sh rows. On flat ground gx = gy = 0,
    // so r = (0, 0, 1), k = 0 and only the face colour shows; elsewhere the reflection's azimuth
    // picks from ramp A, CREAM adds a highlight toward the light (P[15], P[16], 0.55), and the
    // result fades into the background where surf is 0.
    Colour chrome(double px, double py, double A) const {
        const double e = 2 / sh;
        const double gx = (chromeH(px + e, py, A) - chromeH(px - e, py, A)) / (2 * e);
        const double gy = (chromeH(px, py + e, A) - chromeH(px, py - e, A)) / (2 * e);
        const double nz = 1 / std::sqrt(1 + gx * gx + gy * gy);
        const double n[3] = {-gx * nz, -gy * nz, nz};
        const double r[3] = {2 * n[2] * n[0], 2 * n[2] * n[1], 2 * n[2] * n[2] - 1};
        const double az = (angle(r[1], r[0]) + 3.14159265) / 6.2831853;
        const double k = std::pow(std::clamp(1 - r[2], 0.0, 1.0), 0.8);
        const Colour face = NAVY * 0.6 + BLUE * 0.15;
        Colour col = mix(face, rampA(az), k);
        const double length = std::sqrt(P[15] * P[15] + P[16] * P[16] + 0.55 * 0.55);
        const double L[3] = {P[15] / length, P[16] / length, 0.55 / length};
        const double rl = r[0] * L[0] + r[1] * L[1] + r[2] * L[2];
        col = col + CREAM * (std::pow(std::clamp(rl, 0.0, 1.0), 40) * 1.5);
        const double lit = std::clamp(n[0] * L[0] + n[1] * L[1] + n[2] * L[2], 0.0, 1.0);
        col = col * (0.15 + 0.85 * std::pow(lit, 1.5));
        const double s = chromeSurf(px, py, A);
        // Navy at py = -1 turning to blue by py = 0, then to ink by py = 1, all at 35%.
        const Colour bg = mix(mix(NAVY, BLUE, sm(py + 1)), INK, sm(py)) * 0.35;
        return mix(bg, col, s);
    }
};

}  // namespace

Colour reference_scene_texel(const SceneParams& s, double t, int x, int y, int sw, int sh) {
    const ScenePass u(s, t, sh);
    const double A = static_cast<double>(sw) / sh;
    const double px = (2 * (x + 0.5) / sw - 1) * A;
    const double py = -(2 * (y + 0.5) / sh - 1);
    Colour col;
    switch (u.fam) {
        case 0:
            col = u.blocks(px, py);
            break;
        case 1:
            col = u.spectrum(px, py, A);
            break;
        case 2:
            col = u.aura(px, py);
            break;
        case 3:
            col = u.voidf(px, py, A);
            break;
        // Any fam outside 0 to 3, negatives included, draws chrome.
        default:
            col = u.chrome(px, py, A);
    }
    for (double& v : col)
        v = std::max(v, 0.0);
    return col;
}

// Mixes the three integers by multiplies and xor-shifts in 32-bit unsigned arithmetic, which wraps
// on overflow, then divides by 2^32 - 1 in float.
float grain_hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t h = a * 1973u + b * 9277u + c * 26699u + 12345u;
    h = (h ^ (h >> 15)) * 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return static_cast<float>(h) / 4294967295.0f;
}

// Order matters: vignette, then highlight roll-off, then gamma, and only then grain, added to the
// gamma-encoded value.
Colour reference_finish(Colour c, int x, int y, int w, int h, double grain, double vig) {
    const double qx = 2 * (x + 0.5) / w - 1, qy = 2 * (y + 0.5) / h - 1;
    // v is 0 inside the ellipse sqrt(0.9 qx^2 + qy^2) = 0.55 and grows outward; the colour is cut
    // by vig times smoothstep(v), so the centre is never darkened.
    const double v = std::clamp((std::sqrt(0.9 * qx * qx + qy * qy) - 0.55) / 0.9, 0.0, 1.0);
    c = c * (1 - vig * v * v * (3 - 2 * v));
    // When the largest channel m exceeds 0.8, all channels are scaled alike so m lands between 0.8
    // and 1 and the hue is kept: m = 1 becomes 0.8 + 0.2 * (1 - e^-1) ≈ 0.926.
    if (const double m = std::max({c[0], c[1], c[2]}); m > 0.8)
        c = c * ((0.8 + 0.2 * (1 - std::exp(-(m - 0.8) / 0.2))) / m);
    for (double& channel : c)
        channel = std::pow(std::clamp(channel, 0.0, 1.0), 1 / 2.2);
    // Each grain term is two hashes minus 1, in [-1, 1]: fine changes every pixel, coarse every
    // 2x2 block through integer halving; they are blended 45/55 and scaled by 1.1.
    const std::uint32_t ux = x, uy = y;
    const double fine = grain_hash(ux, uy, 1) + grain_hash(ux + 7919, uy + 104729, 991) - 1;
    const double coarse =
        grain_hash(ux / 2, uy / 2, 2) + grain_hash(ux / 2 + 613, uy / 2 + 3571, 77) - 1;
    const double n = 1.1 * (0.45 * fine + 0.55 * coarse);
    // shade weakens grain toward black and white: a mean of 0.5 gives 1, a mean of 0 or 1 gives
    // 0.35 + 0.65 * 0.4 = 0.61.
    const double shade = 0.35 + 0.65 * (1 - 1.2 * std::abs((c[0] + c[1] + c[2]) / 3 - 0.5));
    for (double& channel : c)
        channel = std::clamp(channel + n * grain * shade, 0.0, 1.0);
    return c;
}

namespace {

// The scene texture sampled at (u, v) the way the finish pass reads it: bilinear, with every
// texel beyond the border taken from the edge.
Colour sample(const SceneTexture& scene, double u, double v) {
    // Texel centres lie at (i + 0.5)/sw, so subtracting 0.5 makes tx whole exactly on a centre; u
    // = 0.5 on sw = 4 gives tx = 1.5, blending texels 1 and 2 equally.
    const double tx = u * scene.sw - 0.5, ty = v * scene.sh - 0.5;
    const double fx = tx - std::floor(tx), fy = ty - std::floor(ty);
    const int x0 = static_cast<int>(std::floor(tx)), y0 = static_cast<int>(std::floor(ty));
    auto texel = [&](int x, int y) {
        const Texel& t = scene.at(std::clamp(x, 0, scene.sw - 1), std::clamp(y, 0, scene.sh - 1));
        return Colour{t[0], t[1], t[2]};
    };
    return mix(mix(texel(x0, y0), texel(x0 + 1, y0), fx),
               mix(texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), fx), fy);
}

}  // namespace

// Defocus is a tent of nine taps placed blur output pixels apart, weighted 1/4 at the centre, 1/8
// on each side and 1/16 on each corner, summing to 1; blur = 0 puts every tap on the centre and
// leaves just the bilinear sample.
Colour reference_finished_pixel(const SceneTexture& scene, int x, int y, int w, int h, double grain,
                                double vig, double blur) {
    const double u = (x + 0.5) / w, v = (y + 0.5) / h;
    const double dx = blur / w, dy = blur / h;
    auto S = [&](double su, double sv) { return sample(scene, u + su, v + sv); };
    const Colour c = S(0, 0) * 0.25 + (S(dx, 0) + S(-dx, 0) + S(0, dy) + S(0, -dy)) * 0.125 +
                     (S(dx, dy) + S(-dx, -dy) + S(dx, -dy) + S(-dx, dy)) * 0.0625;
    return reference_finish(c, x, y, w, h, grain, vig);
}

}  // namespace lumivane::testing

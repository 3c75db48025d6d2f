/*
 * Holds the GLSL source of the renderer's two passes as string constants, and the vertex program
 * gives both fragment programs the same v_uv in [0, 1]. The scene program maps v_uv into scene
 * space and picks one of five look functions by u_fam; any number other than 0 to 3 falls to
 * chrome. The looks colour through two stop ramps and write linear light. The finish program
 * samples that result as u_scene with a nine-tap kernel whose weights sum to 1 (0.25 + 4 × 0.125 +
 * 4 × 0.0625). It then vignettes, rolls off values above 0.8, gamma-encodes with 1/2.2 and adds
 * position-only grain.
 */
#include "lumivane/scene/shader_programs.h"

namespace lumivane {

// Maps the full-screen quad's corner a_pos in [-1, 1] to v_uv = a_pos * 0.5 + 0.5, so (-1, -1)
// gives (0, 0) and (1, 1) gives (1, 1), and passes it on as the clip position with z 0 and w 1.
// The scene program flips y when it builds scene space, so v_uv.y 0, the bottom of the viewport,
// lands on scene y = +1. The finish program samples the scene texture with v_uv directly.
const std::string_view VS = R"glsl(#version 330
in vec2 a_pos;
out vec2 v_uv;

void main() {
    v_uv = a_pos * 0.5 + 0.5;
    gl_Position = vec4(a_pos, 0.0, 1.0);
}
)glsl";

// Time enters every look only as a phase inside a sine or cosine, so any moment can be drawn
// directly and the picture moves smoothly.
const std::string_view SCENE_FS = R"glsl(#version 330
in vec2 v_uv;
out vec4 f;

uniform vec2 u_res;
uniform float u_t;
uniform int u_fam;
uniform float u_p[40];
uniform vec3 u_c[8];
uniform vec4 u_ra[8];
uniform int u_na;
uniform vec4 u_rb[8];
uniform int u_nb;

const vec3 ORANGE = vec3(1.0, 0.178, 0.008);
const vec3 AZURE = vec3(0.010, 0.366, 1.0);
const vec3 NAVY = vec3(0.0, 0.007, 0.051);
const vec3 BLUE = vec3(0.013, 0.105, 1.0);
const vec3 INK = vec3(0.003, 0.003, 0.008);
const vec3 CREAM = vec3(1.0, 0.797, 0.644);

float sig(float x) {
    return 1.0 / (1.0 + exp(-clamp(x, -60.0, 60.0)));
}

float sm(float x) {
    float c = clamp(x, 0.0, 1.0);
    return c * c * (3.0 - 2.0 * c);
}

// atan(y, x) is undefined at the origin, where the looks still need some finite angle.
float angle(float y, float x) {
    return (x == 0.0 && y == 0.0) ? 0.0 : atan(y, x);
}

// Smoothstep-eased blends between neighbouring stops; a later stop that t has reached overrides
// an earlier one, and stops at one position make a hard step.
vec3 ramp(vec4 r[8], int n, float t) {
    t = clamp(t, 0.0, 1.0);
    vec3 c = r[0].rgb;
    for (int i = 1; i < 8; i++) {
        if (i >= n)
            break;
        float p0 = r[i - 1].a;
        float p1 = r[i].a;
        if (t >= p0)
            c = mix(r[i - 1].rgb, r[i].rgb, sm((t - p0) / max(p1 - p0, 0.0001)));
    }
    return c;
}

vec3 rampA(float t) {
    return ramp(u_ra, u_na, t);
}

vec3 rampB(float t) {
    return ramp(u_rb, u_nb, t);
}

// Up to three soft superellipse blocks, each filled from a ramp and outlined by a glowing rim.
vec3 blocks(vec2 p, float A) {
    vec3 col = vec3(0.0);
    int nb = int(u_p[0]);
    for (int i = 0; i < 3; i++) {
        if (i >= nb)
            break;
        int k = 1 + 9 * i;
        float fi = float(i);
        float cx = u_p[k] + 0.015 * sin(0.05 * u_t + 2.1 * fi);
        float cy = u_p[k + 1] + 0.02 * sin(0.04 * u_t + 1.3 * fi);
        float br = 1.0 + 0.03 * sin(0.09 * u_t + 2.7 * fi);
        float hw = u_p[k + 2] * br;
        float hh = u_p[k + 3] * br;
        float n = u_p[k + 4];
        float soft = u_p[k + 5];
        vec2 q = vec2(abs(p.x - cx) / hw, abs(p.y - cy) / hh);
        float d = pow(pow(q.x, n) + pow(q.y, n), 1.0 / n);
        float body = sig((1.0 - d) / soft);
        float w = (d - 1.0) / u_p[k + 6];
        float edge = exp(-(w * w)) * sig((d - 0.86) / 0.05);
        float e = length(vec2((p.x - cx) / hw, (p.y - cy) / hh));
        vec3 inner;
        if (u_p[k + 7] > 0.5) {
            float ty = (p.y - (cy - hh)) / (2.0 * hh) + 0.06 * sin(0.035 * u_t + 1.7 * fi);
            float tr = clamp(e / 1.25, 0.0, 1.0);
            inner = (i == 1 ? rampB(ty) : rampA(ty)) * (1.05 - 0.25 * tr);
        } else {
            float tr = clamp(e / 1.25 + 0.05 * sin(0.06 * u_t + fi), 0.0, 1.0);
            inner = i == 1 ? rampB(tr) : rampA(tr);
        }
        col += inner * body + u_c[i] * edge * u_p[k + 8];
    }
    return col;
}

// Horizontal bands, bowed toward the sides and gently rippled, darker at the left and right.
vec3 spectrum(vec2 p, float A) {
    float y = u_p[1] > 0.5 ? -p.y : p.y;
    float bow = u_p[0] * (1.0 + 0.2 * sin(0.035 * u_t));
    float x = p.x / A;
    float s = (y + 1.0) / 2.0 + bow * (x * x) + 0.04 * sin(p.x * u_p[2] + u_p[3] + 0.03 * u_t) +
              0.012 * sin(0.05 * u_t + 0.8 * p.x);
    vec3 col = rampA(s) * 1.12;
    float side = 1.0 - u_p[4] * sm((abs(p.x) / A - 0.55) / 0.45);
    return col * side;
}

// One soft shape whose outline wobbles with four harmonics, brighter toward its centre, with a
// narrow rim.
vec3 aura(vec2 p, float A) {
    vec2 c = vec2(u_p[0] + 0.03 * sin(0.03 * u_t), u_p[1] + 0.02 * sin(0.04 * u_t));
    vec2 d2 = p - c;
    float ang = angle(d2.y, d2.x);
    float r = length(vec2(d2.x * u_p[2], d2.y / u_p[2]));
    float bulge = u_p[3] + 0.15 * sin(0.02 * u_t);
    float wob = u_p[4] * cos(ang - bulge) + (u_p[6] / 2.0) * cos(2.0 * ang + u_p[10] + 0.06 * u_t) +
                (u_p[7] / 3.0) * cos(3.0 * ang + u_p[11] + 0.09 * u_t) +
                (u_p[8] / 4.0) * cos(4.0 * ang + u_p[12] + 0.12 * u_t);
    float R = u_p[5] * (1.0 + wob);
    float d = r / R;
    float th = u_p[13] + 0.25 * sin(0.015 * u_t);
    float u = (d2.x * cos(th) + d2.y * sin(th)) / 1.7 + 0.5;
    vec3 col = rampA(u);
    float dc = d / 0.5;
    float core = 0.3 * exp(-(dc * dc));
    float body = sig((1.0 - d) / 0.1);
    float dr = (d - 0.98) / 0.08;
    float rim = exp(-(dr * dr));
    return col * (body + core) + u_c[0] * rim * 0.45;
}

// A dark stroke tapering to points at both ends through a waving background, with an orange glow
// on its edge and a faint blue halo further out.
vec3 voidf(vec2 p, float A) {
    float g = clamp(0.5 + 0.35 * sin(1.6 * p.x / A + u_p[0] + 0.02 * u_t) + 0.3 * p.y * u_p[1],
                    0.0, 1.0);
    vec3 bg = rampA(g) * u_p[2];
    float x0 = u_p[3];
    float x1 = u_p[4];
    float xs = clamp((p.x - x0) / (x1 - x0), 0.0, 1.0);
    float xc = xs - 0.5;
    float curve = u_p[5] + u_p[6] * (4.0 * u_p[7] * (xc * xc) - u_p[8]) +
                  0.08 * sin(3.14159 * xs * u_p[9]) + 0.03 * sin(0.05 * u_t + 3.0 * xs);
    float taper = pow(clamp(sin(3.14159 * xs), 0.0, 1.0), u_p[10]);
    float thick = u_p[11] * taper * (1.0 + 0.05 * sin(0.07 * u_t));
    float sd = abs(p.y - curve) - thick;
    float dx = max(max(x0 - p.x, p.x - x1), 0.0);
    if (dx > 0.0)
        sd = length(vec2(dx, p.y - curve));
    float vd = sig(-sd / 0.05);
    float so = (sd - 0.06) / 0.07;
    float orange = exp(-(so * so));
    float sb = (sd - 0.2) / 0.1;
    float blue = exp(-(sb * sb));
    return bg * (1.0 - vd) + ORANGE * orange * 0.9 * (1.0 - vd) + AZURE * blue * 0.25;
}

// Height of the ribbed metal surface below the warped surface line; flat above it.
float chromeH(vec2 p, float A) {
    float x = p.x / A;
    float y = p.y;
    float warp = u_p[0] * sin(x * u_p[1] + u_p[2] + 0.01 * u_t) +
                 u_p[3] * sin(x * u_p[4] + u_p[5] + 1.5 * y + 0.015 * u_t);
    float u = y - warp;
    float surf = sm((u - u_p[6]) / 0.35);
    float swell = 0.5 * sin(u * u_p[7] + u_p[8] + 0.02 * u_t) + 0.25 * sin(3.0 * x + 2.0 * u + u_p[9]);
    float ribs = u_p[10] * sin(u * u_p[11] + 1.5 * sin(5.0 * x + u_p[12]) - 0.25 * u_t);
    float mask = 0.35 + 0.65 * sm(1.0 - abs(u - u_p[6] - u_p[13]) / u_p[14]);
    return swell * surf + ribs * mask * surf;
}

float chromeSurf(vec2 p, float A) {
    float x = p.x / A;
    float y = p.y;
    float warp = u_p[0] * sin(x * u_p[1] + u_p[2] + 0.01 * u_t) +
                 u_p[3] * sin(x * u_p[4] + u_p[5] + 1.5 * y + 0.015 * u_t);
    return sm((y - warp - u_p[6]) / 0.35);
}

// Liquid metal shaded from its height field by reflection, a highlight and a light, under a dark
// blue background.
vec3 chrome(vec2 p, float A) {
    float e = 2.0 / u_res.y;
    float gx = (chromeH(p + vec2(e, 0.0), A) - chromeH(p - vec2(e, 0.0), A)) / (2.0 * e);
    float gy = (chromeH(p + vec2(0.0, e), A) - chromeH(p - vec2(0.0, e), A)) / (2.0 * e);
    float nz = 1.0 / sqrt(1.0 + gx * gx + gy * gy);
    vec3 n = vec3(-gx * nz, -gy * nz, nz);
    vec3 r = vec3(2.0 * n.z * n.x, 2.0 * n.z * n.y, 2.0 * n.z * n.z - 1.0);
    float az = (angle(r.y, r.x) + 3.14159265) / 6.2831853;
    float k = pow(clamp(1.0 - r.z, 0.0, 1.0), 0.8);
    vec3 face = NAVY * 0.6 + BLUE * 0.15;
    vec3 col = mix(face, rampA(az), k);
    vec3 L = normalize(vec3(u_p[15], u_p[16], 0.55));
    col += CREAM * pow(clamp(dot(r, L), 0.0, 1.0), 40.0) * 1.5;
    float lit = clamp(dot(n, L), 0.0, 1.0);
    col *= 0.15 + 0.85 * pow(lit, 1.5);
    float s = chromeSurf(p, A);
    vec3 bg = 0.35 * mix(mix(NAVY, BLUE, sm(p.y + 1.0)), INK, sm(p.y));
    return mix(bg, col, s);
}

void main() {
    float A = u_res.x / u_res.y;
    vec2 p = vec2((2.0 * v_uv.x - 1.0) * A, -(2.0 * v_uv.y - 1.0));
    vec3 col;
    if (u_fam == 0)
        col = blocks(p, A);
    else if (u_fam == 1)
        col = spectrum(p, A);
    else if (u_fam == 2)
        col = aura(p, A);
    else if (u_fam == 3)
        col = voidf(p, A);
    else
        col = chrome(p, A);
    // No upper bound: the half-float scene keeps highlights above 1 for the roll-off.
    f = vec4(max(col, vec3(0.0)), 1.0);
}
)glsl";

// The grain hashes the pixel's position only, so every frame carries the same pattern and an
// animation does not flicker.
const std::string_view FINISH_FS = R"glsl(#version 330
in vec2 v_uv;
out vec4 f;

uniform sampler2D u_scene;
uniform vec2 u_res;
uniform float u_grain;
uniform float u_vig;
uniform float u_blur;

float hash(vec2 P, float F) {
    uint h = uint(P.x) * 1973u + uint(P.y) * 9277u + uint(F) * 26699u + 12345u;
    h = (h ^ (h >> 15)) * 0x2c1b3c6du;
    h = h ^ (h >> 12);
    h = h * 0x297a2d39u;
    h = h ^ (h >> 15);
    return float(h) / 4294967295.0;
}

vec3 S(vec2 uv) {
    return texture(u_scene, uv).rgb;
}

void main() {
    // A 1-2-1 by 1-2-1 defocus, u_blur output pixels a step; it also upscales the scene.
    vec2 px = vec2(u_blur / u_res.x, u_blur / u_res.y);
    vec3 c = 0.25 * S(v_uv) +
             0.125 * (S(v_uv + vec2(px.x, 0.0)) + S(v_uv - vec2(px.x, 0.0)) +
                      S(v_uv + vec2(0.0, px.y)) + S(v_uv - vec2(0.0, px.y))) +
             0.0625 * (S(v_uv + px) + S(v_uv - px) + S(v_uv + vec2(px.x, -px.y)) +
                       S(v_uv + vec2(-px.x, px.y)));

    vec2 q = 2.0 * v_uv - 1.0;
    float r = sqrt(0.9 * q.x * q.x + q.y * q.y);
    float v = clamp((r - 0.55) / 0.9, 0.0, 1.0);
    c *= 1.0 - u_vig * (v * v * (3.0 - 2.0 * v));

    // Highlights above 0.8 approach 1 without reaching it; one factor keeps hue and saturation.
    float m = max(c.r, max(c.g, c.b));
    if (m > 0.8)
        c *= (0.8 + 0.2 * (1.0 - exp(-(m - 0.8) / 0.2))) / m;

    vec3 s = pow(clamp(c, 0.0, 1.0), vec3(1.0 / 2.2));

    vec2 g = gl_FragCoord.xy;
    float fine = hash(g, 1.0) + hash(g + vec2(7919.0, 104729.0), 991.0) - 1.0;
    vec2 gc = floor(g / 2.0);
    float coarse = hash(gc, 2.0) + hash(gc + vec2(613.0, 3571.0), 77.0) - 1.0;
    float n = 1.1 * (0.45 * fine + 0.55 * coarse);
    float shade = 0.35 + 0.65 * (1.0 - 1.2 * abs((s.r + s.g + s.b) / 3.0 - 0.5));
    s += n * u_grain * shade;

    f = vec4(clamp(s, 0.0, 1.0), 1.0);
}
)glsl";

}  // namespace lumivane

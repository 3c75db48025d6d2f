#include "lumivane/core/update_check.h"

#include <algorithm>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

#include "lumivane/base/https.h"
#include "lumivane/base/json_value.h"
#include "lumivane/base/log.h"
#include "lumivane/base/utf8.h"
#include "lumivane/core/app.h"
#include "lumivane/core/places.h"

namespace lumivane {

const std::string VERSION_ADDRESS = std::string(SITE) + "/api/version";

std::optional<Json> latest_version(const std::string& address, std::chrono::milliseconds timeout) {
    const std::optional<std::string> body =
        https_get(address, std::string("Lumivane/") + VERSION, timeout);
    if (!body)
        return std::nullopt;
    return parse_json_bytes(*body);
}

namespace {

// Unicode 15.0, general category Nd: the code point of each script's digit zero. Every decimal
// digit of Unicode lies in a run of ten that begins at one of these, zero to nine in order.
constexpr char32_t DECIMAL_ZEROS[] = {
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,
    0xC66,   0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
    0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0};

// Unicode 15.0, numeric type Digit: the ranges of the other characters with a digit value
// (superscripts and subscripts, circled, parenthesized and dotted digits, the Ethiopic, Kharoshthi,
// Rumi and Brahmi digits, ...). They count as digits but spell no decimal number.
constexpr std::pair<char32_t, char32_t> OTHER_DIGITS[] = {
    {0xB2, 0xB3},       {0xB9, 0xB9},       {0x1369, 0x1371},   {0x19DA, 0x19DA},
    {0x2070, 0x2070},   {0x2074, 0x2079},   {0x2080, 0x2089},   {0x2460, 0x2468},
    {0x2474, 0x247C},   {0x2488, 0x2490},   {0x24EA, 0x24EA},   {0x24F5, 0x24FD},
    {0x24FF, 0x24FF},   {0x2776, 0x277E},   {0x2780, 0x2788},   {0x278A, 0x2792},
    {0x10A40, 0x10A43}, {0x10E60, 0x10E68}, {0x11052, 0x1105A}, {0x1F100, 0x1F10A}};

constexpr int NOT_DIGIT = -1;
constexpr int NOT_DECIMAL = -2;

// The decimal value of `c`, NOT_DECIMAL for a digit without one, NOT_DIGIT for any other character.
int digit_value(char32_t c) {
    const auto zero = std::upper_bound(std::begin(DECIMAL_ZEROS), std::end(DECIMAL_ZEROS), c);
    if (zero != std::begin(DECIMAL_ZEROS) && c - zero[-1] < 10)
        return static_cast<int>(c - zero[-1]);
    const auto range = std::upper_bound(
        std::begin(OTHER_DIGITS), std::end(OTHER_DIGITS), c,
        [](char32_t x, const std::pair<char32_t, char32_t>& r) { return x < r.first; });
    if (range != std::begin(OTHER_DIGITS) && c <= range[-1].second)
        return NOT_DECIMAL;
    return NOT_DIGIT;
}

// The sequence a dotted version stands for, each number as its decimal digits without leading
// zeros, so that numbers of any length compare; none when a counted piece holds a digit that has
// no decimal value.
std::optional<std::vector<std::string>> parts(std::string_view v) {
    std::vector<std::string> out;
    for (;;) {
        const std::size_t dot = v.find('.');
        std::string_view piece = v.substr(0, dot);
        std::string number;
        bool counts = !piece.empty();
        bool decimal = true;
        while (counts && !piece.empty()) {
            // Ill-formed bytes read as U+FFFD, which is no digit.
            const Utf8Char c = read_utf8(piece);
            piece.remove_prefix(c.size);
            const int value = digit_value(c.code);
            if (value == NOT_DIGIT)
                counts = false;
            else if (value == NOT_DECIMAL)
                decimal = false;
            else if (value != 0 || !number.empty())
                number += static_cast<char>('0' + value);
        }
        if (counts && !decimal)
            return std::nullopt;
        if (counts)
            out.push_back(std::move(number));
        if (dot == std::string_view::npos)
            return out;
        v.remove_prefix(dot + 1);
    }
}

bool smaller(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

bool newer(std::string_view remote, std::string_view local) {
    const auto theirs = parts(remote);
    const auto ours = parts(local);
    return theirs && ours &&
           std::lexicographical_compare(ours->begin(), ours->end(), theirs->begin(), theirs->end(),
                                        smaller);
}

Json offered_update(const std::optional<Json>& answer) {
    if (!answer || !answer->is_object())
        return nullptr;
    const auto it = answer->find("version");
    if (it == answer->end())
        return nullptr;  // counts as "", which is never newer
    if (it->is_string())
        return newer(it->get_ref<const std::string&>()) ? *it : Json();
    if (it->is_number())
        return newer(line_text(*it)) ? *it : Json();
    return nullptr;
}

std::string check_outcome(const std::optional<Json>& answer) {
    if (!answer || !answer->is_object())
        return "failed";
    const auto it = answer->find("version");
    if (it == answer->end() || !(it->is_string() || it->is_number()))
        return "failed";
    return offered_update(answer).is_null() ? "none" : "newer";
}

void background_checks(App& app) {
    background_checks(app, [](std::chrono::seconds pause) { std::this_thread::sleep_for(pause); });
}

void background_checks(App& app, const std::function<void(std::chrono::seconds)>& sleep) {
    for (;;) {
        try {
            app.command("check_update", Json::object());
        } catch (...) {
            log.error("background check");
        }
        sleep(CHECK_INTERVAL);
    }
}

}  // namespace lumivane

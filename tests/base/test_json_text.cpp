#include "lumivane/base/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace lumivane {
namespace {

TEST(JsonText, FileFormIsIndentedByOneSpaceWithCrLf) {
    const Json settings = {{"mode", "mix"}, {"styles", {"aura"}}};
    EXPECT_EQ(file_text(settings),
              "{\r\n \"mode\": \"mix\",\r\n \"styles\": [\r\n  \"aura\"\r\n ]\r\n}");
    // Empty containers stay on their key's line as {} and [], and the keys b, a, c keep that order
    // rather than being sorted.
    const Json nested = {{"b", Json::object()}, {"a", Json::array()}, {"c", {{"d", nullptr}}}};
    EXPECT_EQ(file_text(nested),
              "{\r\n \"b\": {},\r\n \"a\": [],\r\n \"c\": {\r\n  \"d\": null\r\n }\r\n}");
    // An empty top-level object has no line breaks at all.
    EXPECT_EQ(file_text(Json::object()), "{}");
}

TEST(JsonText, LineFormKeepsKeyOrderAndEscapesToAscii) {
    const Json answer = {{"z", "\xc3\xa9"}, {"a", {1, true, nullptr}}, {"m", "\xf0\x9f\x98\x80"}};
    EXPECT_EQ(line_text(answer),
              "{\"z\": \"\\u00e9\", \"a\": [1, true, null], \"m\": \"\\ud83d\\ude00\"}");
    EXPECT_EQ(line_text("q\"\\\n\r\t\b\f\x01/"), "\"q\\\"\\\\\\n\\r\\t\\b\\f\\u0001/\"");
    EXPECT_EQ(line_text(Json::array()), "[]");
    EXPECT_EQ(file_text("\xc3\xa9"), "\"\\u00e9\"");
}

TEST(JsonText, NumbersTakeTheShortestFormThatReadsBack) {
    // Doubles always keep a fraction or an exponent, so 8.0 is not written as 8. The exponent form
    // begins at 1e16 and below 1e-4 and has at least two exponent digits, as in 1e-05. Integer
    // values such as 42 have no ".0".
    const struct {
        Json value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {8.0, "8.0"},
        {-2.5, "-2.5"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {1.5e-7, "1.5e-07"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {0.1, "0.1"},
        {1.0 / 3, "0.3333333333333333"},
        {1765432109.123456, "1765432109.123456"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {42, "42"},
        {-7, "-7"},
        {2147483647, "2147483647"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(line_text(c.value), c.text);
        EXPECT_EQ(file_text(c.value), c.text);
        // Parsing the expected text must give back an equal Json, so the written digits lose
        // nothing.
        EXPECT_EQ(Json::parse(c.text), c.value) << c.text;
    }
    // Each number on its own, whatever was written before it.
    EXPECT_EQ(line_text(Json{2.5, -3e22, 1.25e-100, 3e22}), "[2.5, -3e+22, 1.25e-100, 3e+22]");
}

TEST(JsonText, EveryNumberOfALongListReadsBack) {
    // Numbers of every length and exponent, each written where the one before left its digits.
    Json numbers = Json::array();
    std::uint64_t bits = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 4000; ++i) {
        // A fixed seed and a 64-bit multiply-and-add step that wraps on overflow make the 8000
        // numbers the same on every run.
        bits = bits * 6364136223846793005u + 1442695040888963407u;
        // The high bits of the state become the mantissa, and the next line scales it by a power
        // of two from -1000 to 999.
        const double mantissa = static_cast<double>(bits >> 11) / 9007199254740992.0;
        numbers.push_back(std::ldexp(mantissa, static_cast<int>(bits % 2000) - 1000));
        // bits % 100000 / 8 gives exact eighths up to 12499.875: short decimals that sit between
        // the long numbers.
        numbers.push_back(static_cast<double>(bits % 100000) / 8);
    }
    // The whole array is written in one line_text call, so this only passes if no number's output
    // depends on what was written before it.
    EXPECT_EQ(Json::parse(line_text(numbers)), numbers);
}

}  // namespace
}  // namespace lumivane

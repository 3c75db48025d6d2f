#include "lumivane/base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivane {
namespace {

using namespace std::string_view_literals;

const std::string FFFD = "\xEF\xBF\xBD";

TEST(Utf8, ReadsEachWellFormedCharacterWhole) {
    struct Case {
        std::string_view text;
        char32_t code;
        std::size_t size;
    };
    const Case cases[] = {
        {"A", U'A', 1},
        {"\0"sv, 0, 1},
        {"\xC2\x80", 0x80, 2},
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE0\xA0\x80", 0x800, 3},
        {"\xED\x9F\xBF", 0xD7FF, 3},  // the last before the surrogates
        {"\xEE\x80\x80", 0xE000, 3},  // the first after them
        {"\xF0\x90\x80\x80", 0x10000, 4},
        {"\xF4\x8F\xBF\xBF"
         "A",
         0x10FFFF, 4},
    };
    for (const Case& c : cases) {
        const Utf8Char read = read_utf8(c.text);
        EXPECT_TRUE(read.valid) << c.text;
        EXPECT_EQ(read.code, c.code) << c.text;
        EXPECT_EQ(read.size, c.size) << c.text;
        EXPECT_TRUE(valid_utf8(c.text)) << c.text;
    }
}

// Each ill-formed part becomes one U+FFFD, as long as it could still begin a character, so the
// well-formed characters around it stay.
TEST(Utf8, MendsEachIllFormedPartWithOneReplacement) {
    struct Case {
        std::string_view bytes;
        std::string mended;
    };
    const Case cases[] = {
        {"\x80", FFFD},                                   // a continuation byte alone
        {"\xC0\xAF", FFFD + FFFD},                        // an overlong form begins nothing
        {"\xE0\x80\x80", FFFD + FFFD + FFFD},             // nor does an overlong three-byte form
        {"\xED\xA0\x80", FFFD + FFFD + FFFD},             // a surrogate is no character
        {"\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},  // past U+10FFFF
        {"\xF5", FFFD},
        {"\xF0\x9F\x98", FFFD},  // one broken character, one replacement
        {"\xF0\x9F\x98"
         "A",
         FFFD + "A"},
        {"\xE2\x82"
         "\xE2\x82\xAC",
         FFFD + "\xE2\x82\xAC"},
        {"a\xC3", "a" + FFFD},  // cut at the end
    };
    for (const Case& c : cases) {
        std::string out = "<";
        EXPECT_FALSE(append_mended_utf8(out, c.bytes)) << c.bytes;
        EXPECT_EQ(out, "<" + c.mended) << c.bytes;
        EXPECT_FALSE(valid_utf8(c.bytes)) << c.bytes;
    }
    std::string out;
    EXPECT_TRUE(append_mended_utf8(out, "caf\xC3\xA9 \xF0\x9F\x98\x80"));
    EXPECT_EQ(out, "caf\xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(Utf8, WritesCharactersAndIso88591Bytes) {
    std::string out;
    for (const char32_t c : {U'A', U'\u00E9', U'\u20AC', U'\U0001F600'})
        append_utf8(out, c);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8_from_latin1("a\xE9\xFF"), "a\xC3\xA9\xC3\xBF");
}

}  // namespace
}  // namespace lumivane

/*
 * Checks parse_json, parse_json_bytes and two helpers for parsed values. parse_json takes UTF-8
 * text and returns an empty optional for whatever it refuses: nesting past MAX_JSON_DEPTH, a
 * byte-order mark, broken UTF-8, trailing text or quoting that is not JSON. parse_json_bytes first
 * tells UTF-8, UTF-16 or UTF-32 and their byte order from the leading bytes, with or without a
 * BOM, and then parses. truth sorts values into true and false, and member reads an object member,
 * giving a fallback only when the member is absent.
 */
#include "lumivane/base/json_value.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivane {
namespace {

// Gives depth '[' followed by as many ']', an array nested depth levels deep; nested(2) is "[[]]".
std::string nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonValue, AcceptsNestingUpToTheLimitAndNoDeeper) {
    // The limit counts container levels: MAX_JSON_DEPTH arrays pass and one more is refused.
    EXPECT_TRUE(parse_json(nested(MAX_JSON_DEPTH)));
    EXPECT_FALSE(parse_json(nested(MAX_JSON_DEPTH + 1)));
    // Wraps the number 1 in MAX_JSON_DEPTH objects, each under key a. One array around that goes
    // past the limit, so objects and arrays count alike.
    std::string objects = "1";
    for (int i = 0; i < MAX_JSON_DEPTH; ++i)
        objects = "{\"a\": " + objects + "}";
    EXPECT_TRUE(parse_json(objects));
    EXPECT_FALSE(parse_json("[" + objects + "]"));
    // Deep enough to overflow a recursive writer or copy; refused before anything is built.
    EXPECT_FALSE(parse_json("{\"hours\": 3, \"x\": " + nested(30000) + "}"));
    // Brackets inside strings, escaped quotes included, are text and do not count.
    const std::string deep_text = "[\"\\\"" + std::string(2000, '[') + "\"]";
    // The string holds an escaped quote followed by 2000 brackets. A depth count that took \" for
    // the string's end would see 2000 open brackets and refuse it.
    ASSERT_TRUE(parse_json(deep_text));
    // The decoded string is the quote plus 2000 brackets: 2001 characters.
    EXPECT_EQ((*parse_json(deep_text))[0].get<std::string>().size(), 2001u);
}

TEST(JsonValue, RefusesWhatIsNotUtf8Json) {
    // Refused inputs: empty input, an unclosed object, a leading BOM (which parse_json_bytes
    // accepts), ill-formed UTF-8 inside a string, text after the value, and single quotes.
    for (const std::string_view bad : {"", "{", "\xEF\xBB\xBF{}", "[\"\xC3\"]", "[1] x", "'a'"})
        EXPECT_FALSE(parse_json(bad)) << bad;
    // Whitespace around the value is allowed, and a non-ASCII key keeps its UTF-8 bytes.
    EXPECT_EQ(*parse_json(" {\"\xC3\xA9\": 1.5} "), Json({{"\xC3\xA9", 1.5}}));
}

TEST(JsonValue, TellsTheEncodingFromTheFirstBytes) {
    using namespace std::string_view_literals;
    const Json expected = Json::array({"\xC3\xA9\xF0\x9F\x98\x80"});  // é and an emoji
    struct Case {
        std::string_view name, bytes;
    };
    // Each entry spells the same one-string array. Without a BOM, the encoding shows only in where
    // the zero bytes fall among the first bytes.
    const Case cases[] = {
        {"utf-8", "[\"\xC3\xA9\xF0\x9F\x98\x80\"]"sv},
        {"utf-8 bom", "\xEF\xBB\xBF[\"\xC3\xA9\xF0\x9F\x98\x80\"]"sv},
        {"utf-16le bom", "\xFF\xFE[\0\"\0\xE9\0\x3D\xD8\x00\xDE\"\0]\0"sv},
        {"utf-16be bom", "\xFE\xFF\0[\0\"\0\xE9\xD8\x3D\xDE\x00\0\"\0]"sv},
        {"utf-16le", "[\0\"\0\xE9\0\x3D\xD8\x00\xDE\"\0]\0"sv},
        {"utf-16be", "\0[\0\"\0\xE9\xD8\x3D\xDE\x00\0\"\0]"sv},
        {"utf-32le bom", "\xFF\xFE\0\0[\0\0\0\"\0\0\0\xE9\0\0\0\x00\xF6\x01\0\"\0\0\0]\0\0\0"sv},
        {"utf-32be", "\0\0\0[\0\0\0\"\0\0\0\xE9\0\x01\xF6\x00\0\0\0\"\0\0\0]"sv},
    };
    for (const Case& c : cases) {
        const std::optional<Json> value = parse_json_bytes(c.bytes);
        ASSERT_TRUE(value) << c.name;
        EXPECT_EQ(*value, expected) << c.name;
    }
    // Even two bytes, too short to be a UTF-32 unit, have their encoding told from the position of
    // the zero byte.
    EXPECT_EQ(*parse_json_bytes("\0"
                                "7"sv),
              Json(7));                                             // two bytes: UTF-16BE
    // Each bad input fails as a whole with an empty optional rather than a value with characters
    // replaced.
    for (const std::string_view bad : {"\xFF\xFE[\0\0\xDC]\0"sv,    // a lone low surrogate
                                       "\xFF\xFE[\0\x3D\xD8]\0"sv,  // a high one without its pair
                                       "\xFF\xFE[\0]"sv,            // an odd number of bytes
                                       "\0\0\0[\x00\x11\0\0"sv})    // beyond U+10FFFF
        EXPECT_FALSE(parse_json_bytes(bad));
}

TEST(JsonValue, TruthFollowsTheOneRule) {
    // The falsy values checked are null, false, zero of either number type, the empty string and
    // empty containers. The string "false" and containers that hold only falsy members are truthy.
    for (const Json& no :
         {Json(), Json(false), Json(0), Json(0.0), Json(""), Json::array(), Json::object()})
        EXPECT_FALSE(truth(no)) << no.dump();
    for (const Json& yes :
         {Json(true), Json(-1), Json(0.5), Json("false"), Json::array({0}), Json({{"a", nullptr}})})
        EXPECT_TRUE(truth(yes)) << yes.dump();
}

// A member that is there counts, null included; the fallback stands only for one that is not.
TEST(JsonValue, MemberOfAnyValueWithItsFallback) {
    const Json object = {{"a", 1}, {"n", nullptr}};
    EXPECT_EQ(member(object, "a"), 1);
    EXPECT_TRUE(member(object, "b").is_null());
    EXPECT_EQ(member(object, "b", 2), 2);
    EXPECT_TRUE(member(object, "n", 2).is_null());
    // Values that are not objects, arrays included, have no members, so the default fallback is
    // null and a given fallback is returned.
    for (const Json& other : {Json(), Json(3), Json("a"), Json::array({1})}) {
        EXPECT_TRUE(member(other, "a").is_null()) << other;
        EXPECT_EQ(member(other, "a", 2), 2) << other;
    }
}

}  // namespace
}  // namespace lumivane

// The pieces of the routes that read what a request holds. The routes themselves are tested over
// real connections in test_server.cpp.
#include "lumivane/interface/http_routes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "lumivane/base/json_value.h"

namespace lumivane {
namespace {

using namespace std::string_view_literals;

TEST(HttpRoutes, SplitsTheTargetIntoPathAndQuery) {
    struct Case {
        std::string_view target, path, query;
    };
    const Case cases[] = {
        {"/", "/", ""},
        {"", "", ""},
        {"/a?b=1#c", "/a", "b=1"},
        {"/a#b?c", "/a", ""},
        {"/a?b?c", "/a", "b?c"},
        {"/a/b;x=1?q", "/a/b", "q"},          // a ";" in the last segment ends the path
        {"/a;x/b;y/c?q", "/a;x/b;y/c", "q"},  // but not in an earlier one
        {"/a?b;c", "/a", "b;c"},
        {"/api/next;", "/api/next", ""},
    };
    for (const Case& c : cases) {
        const Target target = split_target(c.target);
        EXPECT_EQ(target.path, c.path) << c.target;
        EXPECT_EQ(target.query, c.query) << c.target;
    }
}

TEST(HttpRoutes, TakesTheFirstDecodedValueOfAParameter) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string_view query;
        std::optional<std::string> t;
    };
    const Case cases[] = {
        {"t=abc", "abc"},
        {"", std::nullopt},
        {"x=1&tt=2&t", std::nullopt},
        {"a=1&t=x&t=y", "x"},
        {"t=&t&t=y", "y"},  // pairs without "=" or without a value are skipped
        {"%74=named", "named"},
        {"t=a+b%20c%2B", "a b c+"},
        {"t=%c3%A9", "\xC3\xA9"},
        {"t=%zz%4", "%zz%4"},
        {"t=%C3", fffd},
        {"t=%E9t%C3%A9", fffd + "t\xC3\xA9"},
        {"t=%ED%A0%80", fffd + fffd + fffd},  // a surrogate is no character
        {"t=%F0%9F%98", fffd},                // one broken character, one replacement
        {"t=%F0%9F%98%80", "\xF0\x9F\x98\x80"},
        {"t=\xE9", "\xC3\xA9"},  // a byte as sent is an ISO-8859-1 character
        {"t=%C3\xA9", fffd + "\xC2\xA9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(query_value(c.query, "t"), c.t) << c.query;
}

TEST(HttpRoutes, ReadsTheBodyLength) {
    struct Case {
        std::string_view value;
        std::optional<std::uintmax_t> length;
    };
    const Case cases[] = {
        {"", 0},
        {"0", 0},
        {" \t12 ", 12},
        {"+3", 3},
        {"-0", 0},
        {"99999999999999999999999999", std::uintmax_t(1) << 40},
        {"-1", std::nullopt},
        {"abc", std::nullopt},
        {"1a", std::nullopt},
        {"1 2", std::nullopt},
        {"+", std::nullopt},
        {"0x10", std::nullopt},
        {"1.0", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(body_length(c.value), c.length) << c.value;
}

TEST(HttpRoutes, ThumbnailIdsAreLettersAndDigits) {
    for (const std::string_view id : {"0123456789ab"sv, "Z"sv, "\xE9t\xE9"sv, "x\xB2"sv, "\xAA"sv})
        EXPECT_TRUE(is_thumb_id(id)) << id;
    for (const std::string_view id : {""sv, "a.b"sv, "a-b"sv, "a_b"sv, "a b"sv, "%41"sv, "\xD7"sv,
                                      "\xF7"sv, "\xBC"sv, "\xA0"sv})
        EXPECT_FALSE(is_thumb_id(id)) << id;
}

TEST(HttpRoutes, MediaTypesGoByTheExtensionInAnyCase) {
    EXPECT_EQ(media_type("index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(media_type("app.CSS"), "text/css; charset=utf-8");
    EXPECT_EQ(media_type("a/b.js"), "text/javascript; charset=utf-8");
    EXPECT_EQ(media_type("star.svg"), "image/svg+xml");
    EXPECT_EQ(media_type("x.JPEG"), "image/jpeg");
    EXPECT_EQ(media_type("f.woff2"), "font/woff2");
    EXPECT_EQ(media_type("archive.tar.gz"), "application/octet-stream");
    EXPECT_EQ(media_type("README"), "application/octet-stream");
}

TEST(HttpRoutes, ACommandBodyIsJsonInAnyUnicodeEncodingAndNotTooDeep) {
    EXPECT_EQ(command_body("{\"a\": [1]}"), Json({{"a", {1}}}));
    EXPECT_EQ(command_body("\xEF\xBB\xBF[]"), Json::array());
    EXPECT_EQ(command_body("\xFF\xFE{\0}\0"sv), Json::object());
    EXPECT_EQ(command_body("\"\0\xE9\0\"\0"sv), Json("\xC3\xA9"));  // UTF-16LE without a mark
    for (const std::string_view bad : {"nope"sv, "{"sv, "[\"\xC3\"]"sv, "{}{}"sv, "\xFF\xFE{"sv})
        EXPECT_EQ(command_body(bad), std::nullopt) << bad;

    const auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']');
    };
    EXPECT_TRUE(command_body(nested(MAX_JSON_DEPTH)));
    EXPECT_THROW(command_body(nested(MAX_JSON_DEPTH + 1)), std::runtime_error);
    EXPECT_THROW(command_body("{\"a\": " + nested(30000) + "}"), std::runtime_error);
    // Deep, but no JSON at all: an ordinary bad body.
    EXPECT_EQ(command_body(std::string(30000, '[')), std::nullopt);
    EXPECT_EQ(command_body(nested(MAX_JSON_DEPTH + 1) + ","), std::nullopt);
}

}  // namespace
}  // namespace lumivane

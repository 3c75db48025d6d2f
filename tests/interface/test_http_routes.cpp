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

// is_thumb_id needs at least one character, and every character must count as a letter or digit.
// Bytes at or above 0x80 sit on both lists, so the test fixes which of those single bytes pass.
// Punctuation, a space and a percent escape always fail.
TEST(HttpRoutes, ThumbnailIdsAreLettersAndDigits) {
    for (const std::string_view id : {"0123456789ab"sv, "Z"sv, "\xE9t\xE9"sv, "x\xB2"sv, "\xAA"sv})
        EXPECT_TRUE(is_thumb_id(id)) << id;
    for (const std::string_view id : {""sv, "a.b"sv, "a-b"sv, "a_b"sv, "a b"sv, "%41"sv, "\xD7"sv,
                                      "\xF7"sv, "\xBC"sv, "\xA0"sv})
        EXPECT_FALSE(is_thumb_id(id)) << id;
}

// Only the last extension decides, and case does not matter. "archive.tar.gz" ends in .gz, which
// has no entry, so it falls back to application/octet-stream, as "README" with no dot does.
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

// carries_token accepts the token from an X-Token header or from the query's t parameter, even
// with a fragment after it. It accepts only an exact match: one character, the token plus one
// more, or the token less its first character all fail. A file under /ui/ with neither header nor
// parameter fails too.
TEST(HttpRoutes, TheAppsOwnRequestsCarryTheTokenWhole) {
    const std::string token = "0123456789abcdefghijklmnopqrstuv";
    // An empty x_token adds no header at all, so those cases test the query alone.
    const auto request = [](std::string target, std::string x_token) {
        Request r{"GET", std::move(target), "HTTP/1.0", {}};
        if (!x_token.empty())
            r.headers.emplace_back("x-token", std::move(x_token));
        return r;
    };
    EXPECT_TRUE(carries_token(request("/api/state", token), token));
    EXPECT_TRUE(carries_token(request("/thumb/a.jpg?t=" + token, ""), token));
    EXPECT_TRUE(carries_token(request("/?x=1&t=" + token + "#top", ""), token));
    for (const Request& r : {request("/api/state", ""), request("/api/state", token.substr(0, 1)),
                             request("/api/state", token + "x"), request("/?t=" + token + "x", ""),
                             request("/?t=" + token.substr(1), ""), request("/ui/page.js", "")})
        EXPECT_FALSE(carries_token(r, token)) << r.target << " " << r.header("X-Token");
}

TEST(HttpRoutes, ACommandBodyIsJsonInAnyUnicodeEncodingAndNotTooDeep) {
    EXPECT_EQ(command_body("{\"a\": [1]}"), Json({{"a", {1}}}));
    EXPECT_EQ(command_body("\xEF\xBB\xBF[]"), Json::array());
    EXPECT_EQ(command_body("\xFF\xFE{\0}\0"sv), Json::object());
    EXPECT_EQ(command_body("\"\0\xE9\0\"\0"sv), Json("\xC3\xA9"));  // UTF-16LE without a mark
    // Each of these is nullopt: plain words, an unfinished object, a cut multi-byte sequence
    // inside a string, two values in a row, and a body whose mark is followed by too few bytes.
    for (const std::string_view bad : {"nope"sv, "{"sv, "[\"\xC3\"]"sv, "{}{}"sv, "\xFF\xFE{"sv})
        EXPECT_EQ(command_body(bad), std::nullopt) << bad;

    // nested(3) gives "[[[]]]": depth opening brackets, then as many closing ones.
    const auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') +
               std::string(static_cast<std::size_t>(depth), ']');
    };
    EXPECT_TRUE(command_body(nested(MAX_JSON_DEPTH)));
    // A body nested too deep throws instead of giving nullopt, so a caller can tell it from a
    // malformed one. 30000 levels inside an object throw the same way.
    EXPECT_THROW(command_body(nested(MAX_JSON_DEPTH + 1)), std::runtime_error);
    EXPECT_THROW(command_body("{\"a\": " + nested(30000) + "}"), std::runtime_error);
    // Deep, but no JSON at all: an ordinary bad body.
    EXPECT_EQ(command_body(std::string(30000, '[')), std::nullopt);
    // One level too deep and then a stray comma gives nullopt, like the unclosed brackets above.
    // Depth throws only for text that would otherwise parse.
    EXPECT_EQ(command_body(nested(MAX_JSON_DEPTH + 1) + ","), std::nullopt);
}

}  // namespace
}  // namespace lumivane

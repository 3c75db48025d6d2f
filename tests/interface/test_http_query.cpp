#include "lumivane/interface/http_query.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lumivane {
namespace {

TEST(HttpQuery, SplitsTheTargetIntoPathAndQuery) {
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

TEST(HttpQuery, TakesTheFirstDecodedValueOfAParameter) {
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

}  // namespace
}  // namespace lumivane

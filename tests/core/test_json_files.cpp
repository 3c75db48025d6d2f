#include "lumivane/core/json_files.h"

#include <gtest/gtest.h>

#include "folders.h"

namespace lumivane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::test_name;
using testing::use_fresh_folders;
using testing::write_file;

TEST(Save, WritesTheIndentedCrLfFormThroughATemporaryFile) {
    use_fresh_folders(test_name());
    save(CONFIG, Json{{"mode", "mix"}, {"styles", {"aura"}}});
    EXPECT_EQ(read_file(CONFIG),
              "{\r\n \"mode\": \"mix\",\r\n \"styles\": [\r\n  \"aura\"\r\n ]\r\n}");
    EXPECT_FALSE(fs::exists(DATA / "config.tmp"));

    save(STATE, Json{{"scene", {{"family", "void"}, {"t", 0.0}}}, {"current_id", nullptr}});
    EXPECT_EQ(read_file(STATE),
              "{\r\n \"scene\": {\r\n  \"family\": \"void\",\r\n  \"t\": 0.0\r\n },\r\n"
              " \"current_id\": null\r\n}");

    fs::create_directory(DATA / "state.tmp");  // the write cannot happen
    EXPECT_THROW(save(STATE, Json::object()), std::runtime_error);
    EXPECT_EQ(read_file(STATE).substr(0, 12), "{\r\n \"scene\":");
}

TEST(Load, ReadsAnyJsonValueAndFallsBackOnEveryReadOrParseError) {
    use_fresh_folders(test_name());
    const fs::path file = DATA / "x.json";
    const Json fallback = {{"fallback", true}};
    const struct {
        std::string bytes;
        Json expected;
    } cases[] = {
        {"{\"a\": 1}", {{"a", 1}}},
        {"\xEF\xBB\xBF{\"a\": 1}", {{"a", 1}}},
        {"[1, 2]", {1, 2}},
        {"null", nullptr},
        {"", fallback},
        {"{\"a\": ", fallback},
        {"\xFF\xFE{\0\"\0a\0\"\0:\0 \x31\0}\0", fallback},  // UTF-16
        {"\"\xC3\x28\"", fallback},                         // not UTF-8
    };
    for (const auto& c : cases) {
        write_file(file, c.bytes);
        EXPECT_EQ(load(file, fallback), c.expected) << c.bytes;
    }
    EXPECT_EQ(load(DATA / "missing.json", fallback), fallback);
    EXPECT_EQ(load(DATA, fallback), fallback);  // a folder
}

}  // namespace
}  // namespace lumivane

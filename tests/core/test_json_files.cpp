/*
 * Tests saving and loading JSON in the data folder, and read_stored. read_stored refuses a file
 * that fails to parse or has the wrong top-level type, and renames it aside. save writes through a
 * temporary file and load returns a fallback on any failure. read_stored returns nullopt and logs
 * each file it moves, while missing paths and folders are neither moved nor logged.
 */
#include "lumivane/core/json_files.h"

#include <gtest/gtest.h>

#include <optional>

#include "folders.h"
#include "lumivane/base/log.h"

namespace lumivane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::test_name;
using testing::use_fresh_folders;
using testing::write_file;

TEST(Save, WritesTheIndentedCrLfFormThroughATemporaryFile) {
    use_fresh_folders(test_name());
    // The output uses one-space indent, CRLF line ends and no final line break, and config.tmp
    // must be gone afterwards.
    save(CONFIG, Json{{"mode", "mix"}, {"styles", {"aura"}}});
    EXPECT_EQ(read_file(CONFIG),
              "{\r\n \"mode\": \"mix\",\r\n \"styles\": [\r\n  \"aura\"\r\n ]\r\n}");
    EXPECT_FALSE(fs::exists(DATA / "config.tmp"));

    save(STATE, Json{{"scene", {{"family", "void"}, {"t", 0.0}}}, {"current_id", nullptr}});
    EXPECT_EQ(read_file(STATE),
              "{\r\n \"scene\": {\r\n  \"family\": \"void\",\r\n  \"t\": 0.0\r\n },\r\n"
              " \"current_id\": null\r\n}");

    // A folder at state.tmp makes the save fail, and STATE keeps its earlier text.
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
        // Any JSON value type is returned; empty, cut-off or wrongly encoded bytes give the
        // fallback.
        EXPECT_EQ(load(file, fallback), c.expected) << c.bytes;
    }
    // Missing paths and folders also give the fallback without raising.
    EXPECT_EQ(load(DATA / "missing.json", fallback), fallback);
    EXPECT_EQ(load(DATA, fallback), fallback);  // a folder
}

// A file that is there but refused is moved aside whole before anything can overwrite it, each
// refusal to a name of its own; a missing file, or a folder in its place, stays as it is.
TEST(ReadStored, KeepsARefusedFileAsideUnderANameOfItsOwn) {
    use_fresh_folders(test_name());
    // Logging goes to a file in DATA first, so the lines read_stored writes can be checked at the
    // end.
    log_to_app_file(DATA / "lumivane.log");
    const fs::path file = DATA / "x.json";
    // Rows run in order against one path, so each refused file takes the next free name:
    // "x.json.unreadable", then " (2)" and " (3)" before the extension.
    const struct {
        std::string bytes;
        std::optional<Json> read;
        const char* kept_as;  // none: the file stays
    } cases[] = {
        {"{\"a\": 1}", Json{{"a", 1}}, nullptr},
        {"\xEF\xBB\xBF{\"a\": 1}", Json{{"a", 1}}, nullptr},
        {"{\"a\": 1", std::nullopt, "x.json.unreadable"},
        {"[1]", std::nullopt, "x.json (2).unreadable"},
        {"\xFF\xFE{\0}\0", std::nullopt, "x.json (3).unreadable"},
    };
    for (const auto& c : cases) {
        write_file(file, c.bytes);
        // The expected type here is object, so "[1]" parses yet is refused just like broken text.
        EXPECT_EQ(read_stored(file, Json::value_t::object), c.read) << c.bytes;
        if (!c.kept_as) {
            EXPECT_EQ(read_file(file), c.bytes);
            continue;
        }
        EXPECT_FALSE(fs::exists(file)) << c.bytes;
        EXPECT_EQ(read_file(DATA / c.kept_as), c.bytes);
    }
    // After three refusals the first kept file still holds its own bytes, so a later refusal never
    // overwrites an earlier one.
    EXPECT_EQ(read_file(DATA / "x.json.unreadable"), "{\"a\": 1") << "an earlier one was replaced";
    const std::string logged = read_file(DATA / "lumivane.log");
    // Each log line names the file and the name it was kept under and ends in CRLF. The search
    // starts at a space so any prefix the log adds is ignored.
    EXPECT_NE(logged.find(" cannot read x.json: kept it as x.json.unreadable\r\n"),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find(" cannot read x.json: kept it as x.json (3).unreadable\r\n"),
              std::string::npos)
        << logged;

    // A missing file and a folder give nullopt, are not renamed, keep the folder's contents and
    // add nothing to the log.
    EXPECT_EQ(read_stored(DATA / "missing.json", Json::value_t::object), std::nullopt);
    fs::create_directories(DATA / "folder.json" / "inside");
    EXPECT_EQ(read_stored(DATA / "folder.json", Json::value_t::object), std::nullopt);
    EXPECT_TRUE(fs::exists(DATA / "folder.json" / "inside"));
    EXPECT_FALSE(fs::exists(DATA / "missing.json.unreadable"));
    EXPECT_FALSE(fs::exists(DATA / "folder.json.unreadable"));
    EXPECT_EQ(read_file(DATA / "lumivane.log"), logged) << "a file that is not there was logged";
}

}  // namespace
}  // namespace lumivane

/*
 * Tests the core file helpers together. It covers where the data and pictures folders come from,
 * how JSON is saved and loaded, how a settings file is laid over the defaults, which saved scenes
 * are accepted, and the truth rule for JSON values. Tests that touch the disk first call
 * use_fresh_folders, after which DATA, CONFIG, STATE and PICS lie under an empty per-test root.
 * The other tests work on in-memory values only. Table-driven checks stream their input on
 * failure, so a broken row names itself.
 */
#include "lumivane/core/files.h"

#include <gtest/gtest.h>

#include <map>

#include "folders.h"

namespace lumivane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::test_name;
using testing::use_fresh_folders;
using testing::write_file;

// find_folders reads the environment through a supplied lookup, so each row lists exactly the
// variables that exist. The rows give the order for data: LOCALAPPDATA, else USERPROFILE, else
// HOMEDRIVE joined with HOMEPATH. For pictures the order is USERPROFILE, else the HOMEDRIVE and
// HOMEPATH pair, where a missing HOMEDRIVE leaves HOMEPATH alone. An empty LOCALAPPDATA still
// counts as set and gives the bare relative "Lumivane".
TEST(Folders, ComeFromTheEnvironmentAsWindowsNamesThem) {
    using Env = std::map<std::string, std::string>;
    const struct {
        Env env;
        fs::path data, pics;
    } cases[] = {
        {{{"LOCALAPPDATA", "L"}, {"USERPROFILE", "U"}}, "L/Lumivane", "U/Pictures/Lumivane"},
        {{{"USERPROFILE", "U"}}, "U/Lumivane", "U/Pictures/Lumivane"},
        {{{"HOMEDRIVE", "C:"}, {"HOMEPATH", "/home"}},
         "C:/home/Lumivane",
         "C:/home/Pictures/Lumivane"},
        {{{"HOMEPATH", "/home"}, {"LOCALAPPDATA", "L"}}, "L/Lumivane", "/home/Pictures/Lumivane"},
        {{{"LOCALAPPDATA", ""}, {"USERPROFILE", "U"}}, "Lumivane", "U/Pictures/Lumivane"},
        {{{"LOCALAPPDATA", "L"}, {"USERPROFILE", "U"}, {"HOMEPATH", "H"}},
         "L/Lumivane",
         "U/Pictures/Lumivane"},
    };
    for (const auto& c : cases) {
        // An unset name answers nullopt, never an empty string, so the fifth row can tell a
        // variable set to "" from one that is absent.
        const auto found = find_folders([&](const char* name) -> std::optional<std::string> {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::nullopt : std::optional(it->second);
        });
        // Expected paths are normalized and given native separators before the comparison, so
        // find_folders must already return them in that form; on Windows "L/Lumivane" is compared
        // as "L\Lumivane".
        EXPECT_EQ(found.data, c.data.lexically_normal().make_preferred());
        EXPECT_EQ(found.pics, c.pics.lexically_normal().make_preferred());
    }
    const auto nothing = [](const char* name) -> std::optional<std::string> {
        return std::string(name) == "LOCALAPPDATA" ? std::optional<std::string>("L") : std::nullopt;
    };
    // With only LOCALAPPDATA set there is a data folder but no home for pictures, and that lack
    // raises runtime_error rather than giving a partial result.
    EXPECT_THROW(find_folders(nothing), std::runtime_error);
}

TEST(Folders, SetUpCreatesTheDataFolderOrRaises) {
    const fs::path root = use_fresh_folders(test_name());
    EXPECT_TRUE(fs::is_directory(root / "local" / "Lumivane"));
    EXPECT_EQ(DATA, root / "local" / "Lumivane");
    EXPECT_EQ(CONFIG, DATA / "config.json");
    EXPECT_EQ(STATE, DATA / "state.json");
    EXPECT_EQ(OPEN_FLAG, DATA / "open.flag");
    EXPECT_EQ(PICS, root / "home" / "Pictures" / "Lumivane");
    // Set-up names the pictures folder but does not create it; only the data folder is made.
    EXPECT_FALSE(fs::exists(PICS));

    // A regular file where LOCALAPPDATA points stops the data folder from being created, and
    // set_up_folders raises instead of carrying on without one.
    write_file(root / "blocker", "a file where a folder should be");
    testing::set_env("LOCALAPPDATA", root / "blocker");
    EXPECT_THROW(set_up_folders(), std::runtime_error);
}

TEST(Save, WritesTheIndentedCrLfFormThroughATemporaryFile) {
    use_fresh_folders(test_name());
    // save writes one space of indent per level, CRLF line ends and no final line break. It goes
    // through the sibling file with the ".tmp" extension, which must be gone afterwards.
    save(CONFIG, Json{{"mode", "mix"}, {"styles", {"aura"}}});
    EXPECT_EQ(read_file(CONFIG),
              "{\r\n \"mode\": \"mix\",\r\n \"styles\": [\r\n  \"aura\"\r\n ]\r\n}");
    EXPECT_FALSE(fs::exists(DATA / "config.tmp"));

    // A float keeps its fraction (0.0 is written "0.0", not "0"), and keys keep insertion order,
    // "scene" before "current_id", rather than being sorted.
    save(STATE, Json{{"scene", {{"family", "void"}, {"t", 0.0}}}, {"current_id", nullptr}});
    EXPECT_EQ(read_file(STATE),
              "{\r\n \"scene\": {\r\n  \"family\": \"void\",\r\n  \"t\": 0.0\r\n },\r\n"
              " \"current_id\": null\r\n}");

    // A folder at the temporary name makes the write fail. save raises, and STATE still starts
    // with its earlier 12 characters, so a failed save leaves the previous file as it was.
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
    // load accepts any JSON value, not only objects, and skips a UTF-8 byte order mark. Empty or
    // cut-off text, a UTF-16 byte order mark and invalid UTF-8 all give the fallback instead of
    // raising.
    for (const auto& c : cases) {
        write_file(file, c.bytes);
        EXPECT_EQ(load(file, fallback), c.expected) << c.bytes;
    }
    // A missing file and a directory at the path give the fallback too, so callers need not check
    // the path first.
    EXPECT_EQ(load(DATA / "missing.json", fallback), fallback);
    EXPECT_EQ(load(DATA, fallback), fallback);  // a folder
}

TEST(Settings, OverlayTheFileOnTheDefaults) {
    const Json all_looks = {"blocks", "spectrum", "aura", "void", "chrome"};
    const Json defaults = {{"mode", "mix"}, {"hours", 8},          {"moving_share", 0.5},
                           {"fps", 24},     {"styles", all_looks}, {"pause_covered", true}};
    EXPECT_EQ(DEFAULTS, defaults);
    // Comparing the written text of an empty overlay with that of the defaults pins down the key
    // order as well as the values.
    EXPECT_EQ(file_text(settings_from(Json::object())), file_text(defaults));
    // Anything that is not an object is ignored whole and gives the defaults.
    for (const Json& not_an_object : {Json::array(), Json(3), Json(nullptr), Json("x")})
        EXPECT_EQ(settings_from(not_an_object), defaults);

    // Each key has its own rule. fps must be a positive number. hours and moving_share must be
    // numbers but may be negative, so "hours": -1 survives here. A null styles falls back, while
    // an empty or unknown list is kept. mode and pause_covered are taken whatever their type.
    const struct {
        Json file;
        const char* key;
        Json expected;
    } cases[] = {
        {{{"fps", 0}}, "fps", 24},
        {{{"fps", -5}}, "fps", 24},
        {{{"fps", 30}}, "fps", 30},
        {{{"hours", "8"}}, "hours", 8},
        {{{"hours", 5}}, "hours", 5},
        {{{"hours", -1}}, "hours", -1},
        {{{"moving_share", true}}, "moving_share", 0.5},
        {{{"moving_share", 1}}, "moving_share", 1},
        {{{"styles", nullptr}}, "styles", all_looks},
        {{{"styles", Json::array()}}, "styles", Json::array()},
        {{{"styles", {"aura", "nebula"}}}, "styles", {"aura", "nebula"}},
        {{{"mode", 7}}, "mode", 7},
        {{{"pause_covered", nullptr}}, "pause_covered", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(settings_from(c.file)[c.key], c.expected) << c.file.dump();

    // Keys the defaults lack are kept after the six defaults in file order, zeta before alpha, and
    // nested objects pass through. line_text writes everything on one line with ", " and ": ".
    const Json merged = settings_from({{"zeta", 1}, {"hours", 3}, {"alpha", {{"b", 2}}}});
    EXPECT_EQ(line_text(merged),
              "{\"mode\": \"mix\", \"hours\": 3, \"moving_share\": 0.5, \"fps\": 24, \"styles\": "
              "[\"blocks\", \"spectrum\", \"aura\", \"void\", \"chrome\"], \"pause_covered\": "
              "true, \"zeta\": 1, \"alpha\": {\"b\": 2}}");
}

TEST(Settings, TheScheduleUsesAnHoursAboveZeroOrTheDefault) {
    const struct {
        Json hours;
        double expected;
    } cases[] = {{5, 5}, {0.5, 0.5}, {24, 24}, {0, 8}, {-3, 8}, {"2", 8}, {nullptr, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(interval_hours({{"hours", c.hours}}), c.expected) << c.hours;
    EXPECT_EQ(interval_hours(Json::object()), 8);
}

// A scene is kept only if family is a known look, seed a whole number, started a number and t,
// when present, a number; otherwise it becomes null.
TEST(SavedState, TakesOnlyAScene) {
    const Json scene = {
        {"family", "aura"}, {"seed", 42}, {"moving", true}, {"t", 1.5}, {"started", 1700000000.25}};
    SavedState state = saved_state_from({{"scene", scene}, {"current_id", "0123456789ab"}});
    EXPECT_EQ(state.scene, scene);
    EXPECT_EQ(state.current_id, "0123456789ab");

    Json without_t = scene;
    without_t.erase("t");
    EXPECT_EQ(saved_state_from({{"scene", without_t}}).scene, without_t);

    const auto with = [&](const char* key, Json value) {
        Json changed = scene;
        changed[key] = std::move(value);
        return changed;
    };
    const Json no_scene[] = {
        Json(nullptr),           Json::array(),      Json(5),           with("family", "nebula"),
        with("family", nullptr), with("seed", "42"), with("seed", 4.2), with("started", nullptr),
        with("started", "soon"), with("t", "late"),
    };
    for (const Json& bad : no_scene) {
        state = saved_state_from({{"scene", bad}, {"current_id", 7}});
        EXPECT_TRUE(state.scene.is_null()) << bad.dump();
        // current_id is copied whatever its type, even when the scene beside it is refused.
        EXPECT_EQ(state.current_id, 7);
    }
    // A file that is not an object, or holds only nulls, yields null for both fields.
    for (const Json& file : {Json::array(), Json("x"), Json(nullptr),
                             Json{{"scene", nullptr}, {"current_id", nullptr}}}) {
        state = saved_state_from(file);
        EXPECT_TRUE(state.scene.is_null());
        EXPECT_TRUE(state.current_id.is_null());
    }
}

// Null, false, zero of either number kind, and empty strings, arrays and objects are false.
// Everything else is true, including the text "false", -1 and an array holding only 0.
TEST(Truth, FollowsTheJsonRule) {
    for (const Json& no :
         {Json(nullptr), Json(false), Json(0), Json(0.0), Json(""), Json::array(), Json::object()})
        EXPECT_FALSE(truth(no)) << no.dump();
    for (const Json& yes :
         {Json(true), Json(-1), Json(0.5), Json("false"), Json({0}), Json{{"a", nullptr}}})
        EXPECT_TRUE(truth(yes)) << yes.dump();
}

}  // namespace
}  // namespace lumivane

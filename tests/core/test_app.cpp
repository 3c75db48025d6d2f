/*
 * Exercises App against fresh folders of each test's own. It covers building App from the CONFIG
 * and STATE files, falling back to defaults when those files are refused or nested too deeply, and
 * the key order of state(). It also covers history labels, favoriting by id, and how command()
 * routes names into the shared cmds queue. Each test starts with emptied folders and a drained
 * queue, because cmds is shared by every App.
 */
#include "lumivane/core/app.h"

#include <gtest/gtest.h>

#include "folders.h"
#include "lumivane/base/clock.h"
#include "lumivane/core/commands.h"
#include "lumivane/core/json_files.h"
#include "lumivane/core/settings.h"

namespace lumivane {
namespace {

namespace fs = std::filesystem;
using testing::keys_of;
using testing::read_file;

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Points the program's folders at a folder named after the test and empties it, so files
        // left by another test cannot change what App reads.
        testing::use_fresh_folders(testing::test_name());
        // Drains the shared queue, since commands put by earlier tests would otherwise be taken
        // below and break the counts and numbers asserted there.
        while (cmds.take()) {
        }
    }
    // Adds a still record of the given family with a 64 by 36 image and returns the id the store
    // gives it; seed and moving are fixed because only the family matters here.
    std::string add_record(Store& store, const char* family) {
        return store.add({{"family", family}, {"seed", 7}, {"moving", false}}, Image(64, 36),
                         "still.jpg");
    }
};

TEST_F(AppTest, IsBuiltFromTheSettingsAndStateFiles) {
    // The extra key is not one of the defaults: it must survive loading and stay last, after the
    // known keys.
    save(CONFIG, {{"hours", 3}, {"extra", 1}});
    const Json scene = {
        {"family", "void"}, {"seed", 9}, {"moving", true}, {"t", 3.5}, {"started", 1700000000.5}};
    save(STATE, {{"scene", scene}, {"current_id", "0123456789ab"}});
    App app;
    EXPECT_EQ(app.thumbs, DATA / "thumbs");
    EXPECT_EQ((*app.cfg())["hours"], 3);
    EXPECT_EQ(keys_of(*app.cfg()).back(), "extra");
    EXPECT_EQ(*app.scene(), scene);
    EXPECT_EQ(app.current_id(), "0123456789ab");
    // No update has been checked yet, and building App must not create the history file.
    EXPECT_TRUE(app.update().is_null());
    EXPECT_FALSE(fs::exists(DATA / "history.json"));

    const Json state = app.state();
    EXPECT_EQ(state["family"], "void");
    // The void family is shown to the page under the label Swoosh.
    EXPECT_EQ(state["family_label"], "Swoosh");
    EXPECT_EQ(state["moving"], true);
    // next_at is started plus hours in seconds: 1700000000.5 + 3 * 3600 = 1700010800.5.
    EXPECT_EQ(state["next_at"], 1700000000.5 + 3 * 3600);
    EXPECT_EQ(state["current_fav"], false);  // the store has no such record
}

// Files nested deeper than any writer or copy could follow: each reads as unusable, so start-up
// gets the defaults and can write the settings back.
TEST_F(AppTest, DeeplyNestedFilesReadAsUnusable) {
    // Each depth writes all three files afresh. The config keeps a valid hours key beside the
    // nested value, so only the nesting can make the file unusable.
    for (const std::size_t depth : {10'000u, 30'000u}) {
        const std::string nested = std::string(depth, '[') + std::string(depth, ']');
        testing::write_file(CONFIG, "{\"hours\": 3, \"x\": " + nested + "}");
        testing::write_file(STATE, "{\"scene\": " + nested + ", \"current_id\": \"a\"}");
        testing::write_file(DATA / "history.json", nested);
        App app;
        EXPECT_EQ(*app.cfg(), DEFAULTS) << depth;
        EXPECT_TRUE(app.scene()->is_null());
        EXPECT_TRUE(app.current_id().is_null());
        EXPECT_EQ(app.store.list(), Json::array());
        // Writing the defaults back and loading them again shows that the file left behind reads
        // as usable.
        save(CONFIG, *app.cfg());
        EXPECT_EQ(load(CONFIG, nullptr), DEFAULTS);
    }
}

// Settings and state files that cannot be read give what no file gives, as before; but their
// bytes are kept aside before start-up writes the settings back or a change writes the state.
TEST_F(AppTest, RefusedSettingsAndStateFilesAreKeptAsideAndReadAsAbsent) {
    // The settings text lacks its closing brace, and the state is an array instead of an object,
    // so both are refused.
    const std::string config = "{\"hours\": 3, \"mode\": \"still\"";
    const std::string state = "[\"not a state\"]";
    testing::write_file(CONFIG, config);
    testing::write_file(STATE, state);
    App app;
    EXPECT_EQ(*app.cfg(), DEFAULTS);
    EXPECT_TRUE(app.scene()->is_null());
    EXPECT_TRUE(app.current_id().is_null());
    save(CONFIG, *app.cfg());
    save(STATE, {{"scene", nullptr}, {"current_id", nullptr}});
    // The .unreadable copies hold the exact bytes that were refused, even though both files have
    // since been rewritten.
    EXPECT_EQ(read_file(DATA / "config.json.unreadable"), config);
    EXPECT_EQ(read_file(DATA / "state.json.unreadable"), state);
}

TEST_F(AppTest, StateWithoutASceneAnswersEveryKeyInOrder) {
    App app;
    const double before = epoch_seconds();
    const Json state = app.state();
    // state() answers every key even with no scene, in this fixed order, which keys_of compares as
    // a whole.
    EXPECT_EQ(keys_of(state), (std::vector<std::string>{
                                  "family", "family_label", "moving", "current_id", "current_fav",
                                  "next_at", "hours", "mode", "pause_covered", "autostart",
                                  "version", "update", "styles", "last_check", "carried_out"}));
    EXPECT_TRUE(state["family"].is_null());
    EXPECT_EQ(state["family_label"], "");
    EXPECT_EQ(state["moving"], false);
    EXPECT_TRUE(state["current_id"].is_null());
    EXPECT_EQ(state["current_fav"], false);
    // With no scene there is no start time, so next_at counts from now: it must lie between
    // now-before and now-after plus 8 hours.
    EXPECT_GE(state["next_at"], before + 8 * 3600);
    EXPECT_LE(state["next_at"], epoch_seconds() + 8 * 3600);
    EXPECT_EQ(state["hours"], 8);
    EXPECT_EQ(state["mode"], "mix");
    EXPECT_EQ(state["pause_covered"], true);
    EXPECT_EQ(state["autostart"], false);
    EXPECT_EQ(state["version"], "1.0.0");
    EXPECT_TRUE(state["update"].is_null());
    // styles[3] is the void entry, and line_text gives its one-line form with a space after each
    // colon and comma.
    EXPECT_EQ(line_text(state["styles"][3]),
              "{\"id\": \"void\", \"label\": \"Swoosh\", \"desc\": \"Pink light cut by a dark "
              "curve.\", \"on\": true}");
    EXPECT_TRUE(state["last_check"].is_null());
    EXPECT_EQ(state["carried_out"], 0);
}

TEST_F(AppTest, StateFollowsTheValuesTheMainLoopSets) {
    App app;
    const std::string id = add_record(app.store, "aura");
    // moving given as 1 comes back as true; for nebula, family_label answers empty.
    app.set_scene({{"family", "nebula"}, {"seed", 1}, {"moving", 1}, {"started", 100.0}});
    app.set_cfg("styles", {"chrome", "aura", "nebula"});
    // The 0 stays in the settings as given, yet next_at uses 8 hours: 100 + 8 * 3600 = 28900.
    app.set_cfg("hours", 0);  // an unusable interval schedules with the default
    Json state = app.state();
    EXPECT_EQ(state["family"], "nebula");
    EXPECT_EQ(state["family_label"], "");
    EXPECT_EQ(state["moving"], true);
    EXPECT_EQ(state["next_at"], 100.0 + 8 * 3600);
    EXPECT_EQ(state["hours"], 0);
    std::vector<std::string> ids;
    std::vector<bool> on;
    for (const Json& entry : state["styles"]) {
        ids.push_back(entry["id"]);
        on.push_back(entry["on"]);
    }
    // The styles keep the table's own order, whatever order was set; nebula is not among the
    // entries, so it adds none.
    EXPECT_EQ(ids, (std::vector<std::string>{"blocks", "spectrum", "aura", "void", "chrome"}));
    EXPECT_EQ(on, (std::vector<bool>{false, false, true, false, true}));
    // styles is the fifth settings key, and set_cfg replaces its value where it stands instead of
    // moving it to the end.
    EXPECT_EQ(keys_of(*app.cfg())[4], "styles");  // a changed key keeps its place

    // None of these names a record in the store: null, an empty text, an unknown id and a number.
    for (const Json& none : {Json(nullptr), Json(""), Json("ffffffffffff"), Json(5)}) {
        app.set_current_id(none);
        EXPECT_EQ(app.state()["current_fav"], false) << none;
    }
    app.set_current_id(id);
    // current_fav follows the record's favorite flag and is read again at each state() call.
    EXPECT_EQ(app.state()["current_fav"], false);
    app.store.favorite(id, true);
    EXPECT_EQ(app.state()["current_fav"], true);
}

TEST_F(AppTest, HistoryAddsLabelsToCopiesOnly) {
    App app;
    const std::string older = add_record(app.store, "nebula");
    const std::string newer = add_record(app.store, "chrome");
    app.store.favorite(older, true);
    // history lists the newest record first.
    const Json all = app.history(false);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]["id"], newer);
    // A copy gets the style's label when the table has one, and the family itself otherwise, as
    // nebula shows.
    EXPECT_EQ(all[0]["label"], "Chrome");
    EXPECT_EQ(keys_of(all[0]).back(), "label");
    EXPECT_EQ(all[1]["label"], "nebula");
    EXPECT_EQ(app.history(true).size(), 1u);
    // Labels go only into the returned copies; neither the stored file nor the store's own list
    // gains them.
    EXPECT_EQ(read_file(DATA / "history.json").find("label"), std::string::npos);
    EXPECT_FALSE(app.store.list()[0].contains("label"));

    app.store.favorite(older, false);
    EXPECT_EQ(app.history(true), Json::array());
}

TEST_F(AppTest, FavoriteTakesTheIdsTextForm) {
    App app;
    const std::string id = add_record(app.store, "aura");
    // Every body is sent to the same record in turn, so each expected count is the flag as that
    // one command alone leaves it.
    const struct {
        Json body;
        bool favorite;
    } cases[] = {
        {{{"id", id}, {"on", true}}, true},
        {{{"id", id}}, false},  // no `on` clears the flag
        {{{"id", id}, {"on", "no"}}, true},
        {{{"id", id}, {"on", 0}}, false},
        {{{"id", {id}}, {"on", true}}, false},  // a list matches nothing
        {{{"on", true}}, false},
        {{{"id", "ffffffffffff"}, {"on", true}}, false},
        {Json::array({id, true}), false},
    };
    for (const auto& c : cases) {
        // favorite answers ok even when the body names no record, has no id, or is not an object.
        EXPECT_EQ(app.command("favorite", c.body), Json({{"ok", true}}));
        EXPECT_EQ(app.store.list(true).size(), c.favorite ? 1u : 0u) << c.body;
    }
    // id_text gives the text form of strings and numbers, and nothing for booleans and null.
    EXPECT_EQ(id_text("abc"), "abc");
    EXPECT_EQ(id_text(42), "42");
    EXPECT_EQ(id_text(-3), "-3");
    EXPECT_EQ(id_text(2.5), "2.5");
    EXPECT_EQ(id_text(true), std::nullopt);
    EXPECT_EQ(id_text(nullptr), std::nullopt);
}

TEST_F(AppTest, CommandsAreQueuedAnsweredOrRefused) {
    App app;
    // check_update answers at once with what it found, here none, and leaves update() null.
    EXPECT_EQ(line_text(app.command("check_update", nullptr)), "{\"ok\": true, \"update\": null}");
    EXPECT_TRUE(app.update().is_null());

    // Names that are not commands, including a wrong letter case and near misses, are refused and
    // queue nothing.
    for (const char* name : {"quit", "open_window", "", "Next", "favorites"})
        EXPECT_EQ(line_text(app.command(name, Json::object())),
                  "{\"ok\": false, \"error\": \"unknown\"}");
    EXPECT_FALSE(cmds.take());

    // Bodies that are not objects, such as an array, null or a text, are queued as empty objects;
    // an object body is kept as sent.
    const struct {
        const char* name;
        Json body;
        Json queued;
    } cases[] = {
        {"next", Json::object(), Json::object()},
        {"apply", {{"id", "0123456789ab"}}, {{"id", "0123456789ab"}}},
        {"settings", Json::array({1, 2}), Json::object()},
        {"open_folder", nullptr, Json::object()},
        {"get_update", "text", Json::object()},
    };
    std::vector<Json> replies;
    for (const auto& c : cases)
        replies.push_back(app.command(c.name, c.body));
    // The commands come out in the order they were sent, so each one lines up with its case and
    // reply.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto command = cmds.take();
        ASSERT_TRUE(command);
        EXPECT_EQ(command->name, cases[i].name);
        EXPECT_EQ(command->body, cases[i].queued);
        // The reply tells the command's number, which the state gives back once it is done.
        EXPECT_EQ(line_text(replies[i]),
                  "{\"ok\": true, \"queued\": " + std::to_string(command->number) + "}");
        // carried_out records the number the main loop has finished, and state() reports it back.
        app.carried_out(command->number);
        EXPECT_EQ(app.state()["carried_out"], command->number);
    }
    EXPECT_FALSE(cmds.take());
}

}  // namespace
}  // namespace lumivane

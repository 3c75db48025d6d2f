#include "lumivane/core/store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "folders.h"

namespace lumivane {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

const Json SCENE = {
    {"family", "aura"}, {"seed", 42}, {"moving", true}, {"t", 12.5}, {"started", 1700000000.0}};

// A record as add makes it, with an id of the store's own form.
Json record(int n, bool favorite = false) {
    char id[13];
    std::snprintf(id, sizeof id, "%012x", n);
    return {{"id", id},
            {"family", "void"},
            {"seed", n},
            {"t", 0.0},
            {"moving", false},
            {"created", 1700000000.0 + n},
            {"favorite", favorite},
            {"path", "still.jpg"}};
}

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        data = fs::path(LUMIVANE_TEST_OUT) / "core" / "store" / testing::test_name();
        fs::remove_all(data);
        fs::create_directories(data);
    }

    // history.json holding `records` (newest first), with a thumbnail file for each.
    void write_history(const Json& records) {
        write_file(data / "history.json", line_text(records));
        fs::create_directories(data / "thumbs");
        for (const Json& r : records)
            write_file(thumb(r["id"]), "jpeg");
    }
    fs::path thumb(const Json& id) const {
        return data / "thumbs" / (id.get<std::string>() + ".jpg");
    }

    fs::path data;
    Image still{1920, 1080};
};

TEST_F(StoreTest, StartsEmptyWithoutAFileAndWritesNothingUntilAChange) {
    Store store(data);
    EXPECT_TRUE(fs::is_directory(data / "thumbs"));
    EXPECT_EQ(store.list(), Json::array());
    EXPECT_FALSE(store.latest());
    EXPECT_FALSE(store.get(""));
    EXPECT_FALSE(fs::exists(data / "history.json"));
    store.favorite("nothing", true);
    EXPECT_EQ(read_file(data / "history.json"), "[]");
}

// A byte-order mark, as Windows editors write one, is read past. A file that cannot be read as a
// history is kept aside with its very bytes, so the next save cannot lose them, each such file
// under a name of its own.
TEST_F(StoreTest, AByteOrderMarkIsReadPastAndARefusedFileIsKeptAside) {
    const std::string history = line_text(Json::array({record(2), record(1, true)}));
    write_history(Json::array());
    write_file(data / "history.json", "\xEF\xBB\xBF" + history);
    EXPECT_EQ(line_text(Store(data).list()), history);
    EXPECT_FALSE(fs::exists(data / "history.json.unreadable"));

    const std::string bad[] = {history.substr(0, history.size() - 1), "[\"\xFF\"]", "{\"id\": 1}",
                               "42"};
    const std::string kept_as[] = {"history.json.unreadable", "history.json (2).unreadable",
                                   "history.json (3).unreadable", "history.json (4).unreadable"};
    for (std::size_t i = 0; i < std::size(bad); ++i) {
        write_file(data / "history.json", bad[i]);
        Store store(data);
        EXPECT_EQ(store.list(), Json::array()) << bad[i];
        EXPECT_FALSE(fs::exists(data / "history.json")) << bad[i];
        store.add(SCENE, still, "x.jpg");
        EXPECT_EQ(Json::parse(read_file(data / "history.json")).size(), 1u);
    }
    for (std::size_t i = 0; i < std::size(bad); ++i)
        EXPECT_EQ(read_file(data / kept_as[i]), bad[i]);
}

TEST_F(StoreTest, AddRecordsTheSceneFirstWithAThumbnailAndSavesOneAsciiLine) {
    write_history(Json::array({record(1)}));
    Store store(data);
    Json scene = SCENE;
    scene.erase("t");
    const std::string path = "C:\\Users\\Zo\xC3\xAB\\Pictures\\Lumivane\\a.jpg";
    const std::string id = store.add(scene, still, path);

    ASSERT_EQ(id.size(), 12u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    const Json newest = *store.latest();
    EXPECT_EQ(testing::keys_of(newest),
              (std::vector<std::string>{"id", "family", "seed", "t", "moving", "created",
                                        "favorite", "path"}));
    EXPECT_EQ(newest["id"], id);
    EXPECT_EQ(newest["family"], "aura");
    EXPECT_EQ(newest["seed"], 42);
    EXPECT_TRUE(newest["t"].is_number_float());
    EXPECT_EQ(newest["t"], 0.0);
    EXPECT_EQ(newest["moving"], true);
    EXPECT_EQ(newest["favorite"], false);
    EXPECT_EQ(newest["path"], path);
    EXPECT_EQ(store.list()[1], record(1));

    const std::string text = read_file(data / "history.json");
    EXPECT_EQ(text, line_text(store.list()));
    EXPECT_NE(text.find("\"path\": \"C:\\\\Users\\\\Zo\\u00eb\\\\"), std::string::npos);
    EXPECT_FALSE(fs::exists(data / "history.tmp"));

    int w = 0, h = 0, n = 0;
    ASSERT_TRUE(stbi_info(utf8(data / "thumbs" / (id + ".jpg")).c_str(), &w, &h, &n));
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
}

TEST_F(StoreTest, AddTakesMovingAsATruthValueAndAMissingOneAsFalse) {
    Store store(data);
    const struct {
        Json moving;  // null: no key
        bool recorded;
    } cases[] = {{nullptr, false}, {true, true}, {false, false}, {1, true}, {"", false}};
    for (const auto& c : cases) {
        Json scene = SCENE;
        if (c.moving.is_null())
            scene.erase("moving");
        else
            scene["moving"] = c.moving;
        store.add(scene, still, "a.jpg");
        EXPECT_EQ(store.latest()->at("moving"), Json(c.recorded)) << c.moving;
    }
}

TEST_F(StoreTest, AddWritesNothingForASceneItCannotRecord) {
    write_history(Json::array({record(1)}));
    Store store(data);
    const auto with = [](const char* key, Json value) {
        Json scene = SCENE;
        if (value.is_null())
            scene.erase(key);
        else
            scene[key] = std::move(value);
        return scene;
    };
    const Json bad[] = {with("family", nullptr),   with("family", 5), with("seed", nullptr),
                        with("seed", "42"),        with("seed", 4.5), with("t", "late"),
                        Json::array({"aura", 42}), Json("aura")};
    for (const Json& scene : bad) {
        EXPECT_THROW(store.add(scene, still, "a.jpg"), std::runtime_error) << scene;
        EXPECT_EQ(store.list(), Json::array({record(1)}));
        EXPECT_EQ(std::distance(fs::directory_iterator(data / "thumbs"), {}), 1) << scene;
    }
    EXPECT_EQ(Json::parse(read_file(data / "history.json")), Json::array({record(1)}));
}

TEST_F(StoreTest, TrimKeepsEveryFavouriteAndThe200NewestOthers) {
    // Newest first: 199 ordinary records, a favourite, and the oldest ordinary one, whose
    // thumbnail is already gone (no error).
    Json records = Json::array();
    for (int n = 300; n > 101; --n)
        records.push_back(record(n));
    records.push_back(record(50, true));
    records.push_back(record(10));
    write_history(records);
    fs::remove(thumb(record(10)["id"]));

    Store store(data);
    const std::string id = store.add(SCENE, still, "a.jpg");
    Json kept = store.list();
    ASSERT_EQ(kept.size(), 201u);
    EXPECT_EQ(kept[0]["id"], id);
    EXPECT_EQ(kept[199], record(102));
    EXPECT_EQ(kept[200], record(50, true));

    store.add(SCENE, still, "b.jpg");
    kept = store.list();
    ASSERT_EQ(kept.size(), 201u);
    EXPECT_EQ(kept[199], record(103));
    EXPECT_EQ(kept[200], record(50, true));  // older than the dropped record, and kept
    EXPECT_FALSE(fs::exists(thumb(record(102)["id"])));
    EXPECT_TRUE(fs::exists(thumb(record(103)["id"])));
    EXPECT_EQ(Json::parse(read_file(data / "history.json")), kept);
}

TEST_F(StoreTest, ManyFavouritesDoNotCountTowardsTheLimit) {
    Json records = Json::array();
    for (int n = 450; n > 0; --n)
        records.push_back(record(n, n % 9 < 5));  // 250 favourites, 200 others
    write_history(records);
    Store store(data);
    store.add(SCENE, still, "a.jpg");
    EXPECT_EQ(store.list().size(), 450u);
    EXPECT_EQ(store.list(true).size(), 250u);
    EXPECT_FALSE(store.get(record(5)["id"].get<std::string>()));  // the oldest ordinary one
    EXPECT_TRUE(store.get(record(6)["id"].get<std::string>()));
    EXPECT_TRUE(store.get(record(1)["id"].get<std::string>()));  // an older favourite
}

TEST_F(StoreTest, FavoriteMarksEveryRecordWithTheIdAndAlwaysSaves) {
    Json twin = record(2);
    twin["seed"] = 99;
    write_history({twin, record(2), record(1)});
    Store store(data);
    const std::string id = record(2)["id"];
    EXPECT_EQ(store.get(id)->at("seed"), 99);  // the newer of two records with one id

    store.favorite(id, true);
    EXPECT_EQ(store.list(true).size(), 2u);
    EXPECT_EQ(Json::parse(read_file(data / "history.json"))[1]["favorite"], true);

    fs::remove(data / "history.json");
    store.favorite("000000000099", true);
    EXPECT_EQ(Json::parse(read_file(data / "history.json")), store.list());

    store.favorite(id, false);
    EXPECT_EQ(store.list(true), Json::array());
    EXPECT_FALSE(store.get(""));
    EXPECT_FALSE(store.get("000000000099"));
}

TEST_F(StoreTest, CallersGetCopies) {
    write_history(Json::array({record(1)}));
    Store store(data);
    Json got = *store.get(record(1)["id"].get<std::string>());
    got["favorite"] = true;
    Json all = store.list();
    all[0]["seed"] = 7;
    EXPECT_EQ(store.list(), Json::array({record(1)}));
}

// A wallpaper change records its still before it sets the wallpaper and saves the state, and a
// failure there takes the record back: the history is then as it was, favourite marks set
// meanwhile included, and the trim waits until the change has gone through.
TEST_F(StoreTest, ARecordIsTakenBackWholeOrTrimmedOnceTheChangeWentThrough) {
    Json records = Json::array();
    for (int n = 200; n > 0; --n)
        records.push_back(record(n));
    write_history(records);
    Store store(data);

    const std::string id = store.record(Store::entry(SCENE, still, "a.jpg"));
    EXPECT_EQ(store.list().size(), 201u);
    EXPECT_EQ(Json::parse(read_file(data / "history.json"))[0]["id"], id);
    EXPECT_TRUE(fs::exists(thumb(id)));
    EXPECT_TRUE(fs::exists(thumb(record(1)["id"])));  // not dropped before the change is done
    store.favorite(record(2)["id"].get<std::string>(), true);

    store.take_back(id);
    records[198]["favorite"] = true;
    EXPECT_EQ(store.list(), records);
    EXPECT_EQ(Json::parse(read_file(data / "history.json")), records);
    EXPECT_FALSE(fs::exists(thumb(id)));
    EXPECT_TRUE(fs::exists(thumb(record(1)["id"])));

    store.favorite(record(2)["id"].get<std::string>(), false);
    const std::string kept = store.record(Store::entry(SCENE, still, "b.jpg"));
    fs::create_directory(data / "history.tmp");  // a trim that cannot save drops nothing
    EXPECT_THROW(store.trim(), std::runtime_error);
    EXPECT_EQ(store.list().size(), 201u);
    EXPECT_TRUE(fs::exists(thumb(record(1)["id"])));
    fs::remove(data / "history.tmp");
    store.trim();
    EXPECT_EQ(store.list().size(), 200u);
    EXPECT_EQ(store.latest()->at("id"), kept);
    EXPECT_FALSE(store.get(record(1)["id"].get<std::string>()));
    EXPECT_FALSE(fs::exists(thumb(record(1)["id"])));
    EXPECT_EQ(Json::parse(read_file(data / "history.json")), store.list());
}

TEST_F(StoreTest, FailuresReachTheCallerAndLeaveTheHistoryAsItWas) {
    write_history(Json::array({record(1)}));
    {
        Store store(data);
        fs::create_directory(data / "history.tmp");  // the save cannot write
        EXPECT_THROW(store.add(SCENE, still, "a.jpg"), std::runtime_error);
        EXPECT_THROW(store.favorite(record(1)["id"].get<std::string>(), true), std::runtime_error);
        EXPECT_EQ(Json::parse(read_file(data / "history.json")), Json::array({record(1)}));
        EXPECT_EQ(store.list(), Json::array({record(1)}));
        EXPECT_EQ(std::distance(fs::directory_iterator(data / "thumbs"), {}), 1)
            << "the thumbnail of a record that was not saved stays";
        fs::remove(data / "history.tmp");
    }
    {
        Store store(data);
        fs::remove_all(data / "thumbs");
        write_file(data / "thumbs", "not a folder");  // the thumbnail cannot be written
        EXPECT_ANY_THROW(store.add(SCENE, still, "a.jpg"));
        EXPECT_EQ(store.list(), Json::array({record(1)}));
        EXPECT_ANY_THROW(Store{data});  // nor can the folder be made
    }
}

// What a change stopped by a kill leaves in the thumbnail folder goes at the next start: the
// temporary files, and the thumbnails of records that were never saved. A history file that could
// not be read may be put right by hand or restored, so while one is there, in its place or kept
// aside by an earlier start, every thumbnail stays.
TEST_F(StoreTest, StrayThumbnailsGoAtStartUpUnlessAHistoryIsUnreadable) {
    const std::string good = line_text(Json::array({record(1)}));
    const struct {
        std::optional<std::string> history;  // none: no file
        const char* kept_aside;              // a history kept aside earlier, or none
        bool stray_goes, first_stays;
    } cases[] = {{good, nullptr, true, true},          {std::nullopt, nullptr, true, false},
                 {"[{\"id\": ", nullptr, false, true}, {"{}", nullptr, false, true},
                 {good, "[{\"id\": ", false, true},    {good, "\xFF\xFE[\0]\0", false, true}};
    for (const auto& c : cases) {
        SetUp();
        write_history(Json::array({record(1)}));
        if (c.history)
            write_file(data / "history.json", *c.history);
        else
            fs::remove(data / "history.json");
        if (c.kept_aside)
            write_file(data / "history.json (2).unreadable", c.kept_aside);
        write_file(data / "history.tmp", "[");
        write_file(thumb(Json("0123456789ab")), "no record names it");
        write_file(data / "thumbs" / "0123456789ab.tmp", "torn");
        write_file(data / "thumbs" / "notes.jpg", "not a thumbnail of ours");

        Store(data).remove_stray_thumbnails();
        const std::string label =
            c.history.value_or("no file") + " " + (c.kept_aside ? "kept" : "");
        EXPECT_FALSE(fs::exists(data / "history.tmp")) << label;
        EXPECT_FALSE(fs::exists(data / "thumbs" / "0123456789ab.tmp")) << label;
        EXPECT_NE(fs::exists(thumb(Json("0123456789ab"))), c.stray_goes) << label;
        EXPECT_EQ(fs::exists(thumb(record(1)["id"])), c.first_stays) << label;
        EXPECT_TRUE(fs::exists(data / "thumbs" / "notes.jpg")) << label;
    }
}

}  // namespace
}  // namespace lumivane

// The local HTTP interface over real connections: every request is sent as raw bytes and every
// answer read as raw bytes, since those bytes are the contract with the page.
#include "lumivane/interface/server.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../core/folders.h"
#include "lumivane/base/json_value.h"
#include "lumivane/base/log.h"
#include "lumivane/base/socket.h"
#include "lumivane/core/commands.h"
#include "tests/support/http_client.h"
#include "tests/support/process_use.h"
#include "tests/support/wait.h"

namespace lumivane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::Answer;
using testing::parse_answer;
using testing::read_file;
using testing::read_to_end;
using testing::talk;
using testing::write_file;

// Every byte of `text` as a %XX escape.
std::string percent_encoded(std::string_view text) {
    // Each byte becomes three characters: '%', then its high and low nibbles in uppercase hex, so
    // 'A' (0x41) gives "%41". The cast to unsigned char before the shift keeps a byte at or above
    // 0x80 from bringing in sign bits. c & 15 needs no cast, since the mask drops them.
    std::string out;
    for (const char c : text) {
        static constexpr char HEX[] = "0123456789ABCDEF";
        out += '%';
        out += HEX[static_cast<unsigned char>(c) >> 4];
        out += HEX[c & 15];
    }
    return out;
}

class ServerTest : public ::testing::Test {
  protected:
    // Each test gets a fresh folder named after it. The ui folder holds the page, a stylesheet, a
    // nested script and a name with a space. The secret.txt files sit beside ui and in a sibling
    // folder whose name begins with "ui", so every escape case has something real to fail to
    // reach.
    void SetUp() override {
        root = fs::absolute(testing::use_fresh_folders("server_" + testing::test_name()));
        ui = root / "ui";
        fs::create_directories(ui / "sub");
        write_file(ui / "index.html", PAGE);
        write_file(ui / "app.css", "body { color: #fff; }\n");
        write_file(ui / "sub" / "deep.js", "var a = 1;\n");
        write_file(ui / "a b.css", "p {}\n");
        write_file(root / "secret.txt", "secret\n");
        fs::create_directories(root / "ui2");
        write_file(root / "ui2" / "secret.txt", "secret too\n");
        // The command queue is shared. Draining it before the App is made keeps commands left by
        // an earlier test from being taken as this test's.
        while (cmds.take()) {
        }
        app = std::make_unique<App>();
        // The thumbnail only has to exist under its id with .jpg. The routes cases compare its
        // bytes with the file as read, so they need not form a real JPEG.
        write_file(app->thumbs / (THUMB + ".jpg"), "\xFF\xD8 not really a jpeg \xFF\xD9");
        server = std::make_unique<UIServer>(*app, ui);
        server->start();
        // Kept as text because every Host line and URL the tests build appends it.
        port = std::to_string(server->port);
    }

    std::string host() const { return "Host: 127.0.0.1:" + port + "\r\n"; }
    std::string token_line() const { return "X-Token: " + server->token + "\r\n"; }
    std::string get(std::string_view target, const std::string& headers) const {
        return "GET " + std::string(target) + " HTTP/1.0\r\n" + headers + "\r\n";
    }
    // post always sends Content-Length, 0 for an empty body. raw_post in AnswersPostedCommands
    // sends none.
    std::string post(std::string_view target, std::string_view body,
                     const std::string& headers) const {
        return "POST " + std::string(target) + " HTTP/1.0\r\n" + headers +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
    }
    Answer send(std::string_view request) const { return talk(server->port, request); }

    // What every answer must hold: the status line with its reason, Server and Date, one
    // Content-Type, one Cache-Control, no Content-Length.
    static void expect_well_formed(const Answer& a, const std::string& what) {
        SCOPED_TRACE(what);
        // The reason must be letters and spaces only, so a reason like "Not Found" matches and an
        // empty one does not.
        EXPECT_TRUE(std::regex_match(a.status_line, std::regex("HTTP/1\\.0 [0-9]{3} [A-Za-z ]+")))
            << a.status_line;
        // Server and Date are checked by position, first and second. Content-Type and
        // Cache-Control must each appear exactly once, wherever they fall.
        ASSERT_GE(a.headers.size(), 4u);
        EXPECT_EQ(a.headers[0].first + ": " + a.headers[0].second, "Server: Lumivane/1.0.0");
        EXPECT_EQ(a.headers[1].first, "Date");
        EXPECT_TRUE(std::regex_match(
            a.headers[1].second,
            std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-3][0-9] "
                       "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} "
                       "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] GMT")))
            << a.headers[1].second;
        EXPECT_EQ(a.values("Content-Type").size(), 1u);
        EXPECT_EQ(a.values("Cache-Control").size(), 1u);
        // With no Content-Length, the body ends where the server closes the connection, as
        // HTTP/1.0 allows.
        EXPECT_TRUE(a.values("Content-Length").empty());
        EXPECT_TRUE(a.values("Access-Control-Allow-Origin").empty());
    }

    // The marker appears twice. The page served at "/" must have both replaced with the token,
    // while the same file under /ui/index.html comes back unreplaced. The page ends in non-ASCII
    // bytes, so serving it must keep them intact.
    static constexpr const char* PAGE =
        "<!DOCTYPE html><p>__TOKEN__</p><script>var t = \"__TOKEN__\";</script>\xC3\xA9";
    // Twelve digits and lowercase letters: a valid id for is_thumb_id.
    inline static const std::string THUMB = "0123456789ab";

    fs::path root, ui;
    std::unique_ptr<App> app;
    std::unique_ptr<UIServer> server;
    std::string port;
};

TEST_F(ServerTest, UrlCarriesThePortAndAFreshToken) {
    // The token travels in the query as t. A second UIServer on the same App gets another port and
    // another token.
    EXPECT_EQ(server->url(), "http://127.0.0.1:" + port + "/?t=" + server->token);
    EXPECT_TRUE(std::regex_match(server->token, std::regex("[A-Za-z0-9_-]{32}")));
    const UIServer other(*app, ui);
    EXPECT_NE(other.token, server->token);
    EXPECT_NE(other.port, server->port);
}

TEST(Token, DrawsEveryCharacterOfTheUrlSafeAlphabet) {
    std::set<char> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string token = new_token();
        // The set keeps each character once, so a size of 64 means every character of the alphabet
        // turned up at least once.
        seen.insert(token.begin(), token.end());
    }
    // 3,200 characters: one of the 64 missing from all of them, less than once in 10^20 runs.
    EXPECT_EQ(seen.size(), 64u);
}

TEST_F(ServerTest, AnswersGetRequestsByTheRoutes) {
    const std::string h = host();
    const std::string tok = token_line();
    const std::string& t = server->token;
    const std::string page = std::regex_replace(PAGE, std::regex("__TOKEN__"), t);
    const std::string json = "application/json";
    const std::string text = "text/plain";
    const std::string html = "text/html; charset=utf-8";
    const std::string thumb = read_file(app->thumbs / (THUMB + ".jpg"));
    // Case bodies are std::string, so comparing with this const char* compares contents. No real
    // body here is this one byte.
    const char* ANY = "\x01";  // a body not checked here
    // Each case pairs raw request bytes with the expected code, Content-Type and body. Refusals
    // and misses under /ui/, /thumb/ and /api/ carry an empty JSON body; only the page without its
    // token gets the plain-text hint.
    struct Case {
        std::string request;
        int code;
        std::string ctype;
        std::string body;
    };
    const std::string refused = "Open Lumivane from its tray icon.";
    const Case cases[] = {
        // The page needs the token in its query.
        {get("/", h), 403, text, refused},
        {get("/?t=wrong", h), 403, text, refused},
        {get("/?t=" + t.substr(1), h), 403, text, refused},
        {get("/?t=" + t, h), 200, html, page},
        {get("/index.html?t=" + t, h), 200, html, page},
        {get("/?x=1&t=" + t + "#top", h), 200, html, page},
        {get("/;v=2?t=" + t, h), 200, html, page},
        {get("/?t=&t=" + t, h), 200, html, page},
        {get("/?t=" + percent_encoded(t), h), 200, html, page},
        {get("/?t=wrong&t=" + t, h), 403, text, refused},
        {get("/?t=" + t, h + tok), 200, html, page},
        {get("/index.htm?t=" + t, h), 403, json, ""},  // no route without X-Token
        {get("/?T=" + t, h), 403, text, refused},
        // The page's files need no token, and nothing outside the folder is ever served.
        {get("/ui/app.css", h), 200, "text/css; charset=utf-8", "body { color: #fff; }\n"},
        {get("/ui/sub/deep.js?x#y", h), 200, "text/javascript; charset=utf-8", "var a = 1;\n"},
        {get("/ui/./sub/../app.css", h), 200, "text/css; charset=utf-8", ANY},
        {get("/ui/index.html", h), 200, html, PAGE},
        {get("/ui/", h), 404, json, ""},
        {get("/ui", h), 403, json, ""},
        {get("/ui/sub", h), 404, json, ""},
        {get("/ui/sub/", h), 404, json, ""},
        {get("/ui/.", h), 404, json, ""},
        {get("/ui/missing.css", h), 404, json, ""},
        {get("/ui/../secret.txt", h), 404, json, ""},
        {get("/ui/sub/../../secret.txt", h), 404, json, ""},
        {get("/ui/%2e%2e/secret.txt", h), 404, json, ""},
        {get("/ui/%2E%2E%2Fsecret.txt", h), 404, json, ""},
        {get("/ui/..%2fsecret.txt", h), 404, json, ""},
        {get("/ui/..\\secret.txt", h), 404, json, ""},
        {get("/ui/../ui2/secret.txt", h), 404, json, ""},
        {get("/ui/../ui", h), 404, json, ""},
        {get("/ui/" + utf8(root / "secret.txt"), h), 404, json, ""},
        {get("/ui/" + utf8(ui / "app.css"), h), 404, json, ""},
        {get("/ui/" + utf8(root.root_name()) + "/" + utf8(root.relative_path() / "secret.txt"), h),
         404, json, ""},
        {get("/ui/a%20b.css", h), 404, json, ""},  // escapes are not decoded
        {get("/ui/app.css", h.substr(0, h.size() - 3) + "\r\n"), 403, json, ""},
        // Thumbnails need the token in the query, and only letters and digits make an id.
        {get("/thumb/" + THUMB + ".jpg?t=" + t, h), 200, "image/jpeg", thumb},
        {get("/thumb/" + THUMB + "?t=" + t, h), 200, "image/jpeg", thumb},
        {get("/thumb/" + THUMB + ".JPG?t=" + t, h), 404, json, ""},
        {get("/thumb/" + THUMB + ".jpg.jpg?t=" + t, h), 404, json, ""},
        {get("/thumb/.jpg?t=" + t, h), 404, json, ""},
        {get("/thumb/?t=" + t, h), 404, json, ""},
        {get("/thumb/" + THUMB + ".jpg", h + tok), 404, json, ""},
        {get("/thumb/" + THUMB + ".jpg?t=wrong", h), 404, json, ""},
        {get("/thumb/ffffffffffff.jpg?t=" + t, h), 404, json, ""},
        {get("/thumb/../ui/app.css?t=" + t, h), 404, json, ""},
        {get("/thumb/%30123456789ab.jpg?t=" + t, h), 404, json, ""},
        // The rest needs X-Token: without it everything is 403, with it unknown paths are 404.
        {get("/api/state", h), 403, json, ""},
        {get("/api/state?t=" + t, h), 403, json, ""},
        {get("/api/state", h + tok), 200, json, ANY},
        {get("/api/state?x=1", h + tok), 200, json, ANY},
        {get("/api/state/", h + tok), 404, json, ""},
        {get("/api/State", h + tok), 404, json, ""},
        {get("/api/history", h), 403, json, ""},
        {get("/nope", h), 403, json, ""},
        {get("/nope", h + tok), 404, json, ""},
        {get("//ui/app.css", h + tok), 404, json, ""},
        {get("http://127.0.0.1:" + port + "/ui/app.css", h + tok), 404, json, ""},
        {get("/api/state", h + "x-token:   " + t + "\r\n"), 200, json, ANY},
        {get("/api/state", h + "X-Token: " + t + " \r\n"), 403, json, ""},
        {get("/api/state", h + "X-Token: " + t.substr(1) + "\xC3\r\n"), 403, json, ""},
        {get("/api/state", h + "X-Token: " + t.substr(0, 31) + "\xE9\r\n"), 403, json, ""},
        {get("/api/state", h + "X-Token: wrong\r\n" + tok), 403, json, ""},
        {get("/api/state", h + tok + "X-Token: wrong\r\n"), 200, json, ANY},
        {get("/api/state", h + "X-Token: \r\n"), 403, json, ""},
        {get("/api/state", h + "X-Token: " + t.substr(0, 1) + "\r\n"), 403, json, ""},
        {get("/api/state", h + "X-Token: " + t.substr(0, 31) + "\r\n"), 403, json, ""},
        {get("/api/state", h + "X-Token: " + t + t.substr(0, 1) + "\r\n"), 403, json, ""},
    };
    // Thumbnails take the token only from the query, so X-Token alone is 404. Only ".jpg" in
    // lowercase or no extension works. The API takes the token only from X-Token. The header may
    // have spaces after its colon but none after the token. When X-Token appears twice, the first
    // one decides.
    for (const Case& c : cases) {
        const Answer a = send(c.request);
        // Only the request line labels a failure, keeping long cases readable.
        const std::string what = c.request.substr(0, c.request.find("\r\n"));
        EXPECT_EQ(a.code, c.code) << what;
        EXPECT_EQ(a.value("Content-Type"), c.ctype) << what;
        if (c.body != ANY) {
            EXPECT_EQ(a.body, c.body) << what;
        }
        // Only the thumbnail may be cached, for 86400 seconds (24 × 3600). Every other answer, the
        // page with its token included, is no-store.
        EXPECT_EQ(a.value("Cache-Control"),
                  a.value("Content-Type") == "image/jpeg" ? "max-age=86400" : "no-store")
            << what;
        expect_well_formed(a, what);
    }
}

TEST_F(ServerTest, TheHostMustNameThisServerExactly) {
    struct Case {
        std::string host_lines;
        bool ok;
    };
    const Case cases[] = {
        {"Host: 127.0.0.1:" + port + "\r\n", true},
        {"Host: localhost:" + port + "\r\n", true},
        {"host:127.0.0.1:" + port + "\r\n", true},
        {"HOST: \tlocalhost:" + port + "\r\n", true},
        {"", false},
        {"Host: \r\n", false},
        {"Host: 127.0.0.1\r\n", false},
        {"Host: localhost\r\n", false},
        {"Host: 127.0.0.1:" + std::to_string(server->port + 1) + "\r\n", false},
        {"Host: LOCALHOST:" + port + "\r\n", false},
        {"Host: Localhost:" + port + "\r\n", false},
        {"Host: [::1]:" + port + "\r\n", false},
        {"Host: 127.0.0.1:" + port + " \r\n", false},
        {"Host: 127.0.0.1:0" + port + "\r\n", false},
        {"Host: 127.0.0.1.evil.example:" + port + "\r\n", false},  // rebinding a name here
        {"Host: localhost.evil.example:" + port + "\r\n", false},
        {"Host: 127.0.0.10:" + port + "\r\n", false},
        {"Host: x127.0.0.1:" + port + "\r\n", false},
        {"Host: evil.example\r\nHost: 127.0.0.1:" + port + "\r\n", false},
        {"Host: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n", true},
    };
    // Refused before any route: the page's files and the page itself included.
    for (const Case& c : cases) {
        // A token-free file and the page are both tried, so the Host check comes before either
        // route's own token rule.
        for (const std::string& target : {"/ui/app.css"s, "/?t=" + server->token}) {
            const Answer a = send(get(target, c.host_lines));
            EXPECT_EQ(a.code, c.ok ? 200 : 403) << c.host_lines << target;
            if (!c.ok) {
                // Content-Type followed by the body equal to "application/json" means the
                // refusal's body is empty.
                EXPECT_EQ(a.value("Content-Type") + a.body, "application/json") << c.host_lines;
            }
        }
        // A valid X-Token does not get a POST past a wrong Host either.
        const Answer a = send(post("/api/next", "", c.host_lines + token_line()));
        EXPECT_EQ(a.code, c.ok ? 200 : 403) << "POST " << c.host_lines;
    }
}

TEST_F(ServerTest, AnAnswerIsTheStatusLineItsHeaderAndTheBodyThenTheClose) {
    const Answer a = send(get("/nope", host() + token_line()));
    // A 404 from the API is a header with no body: the empty line ends the answer.
    EXPECT_TRUE(std::regex_match(a.raw, std::regex("HTTP/1\\.0 404 Not Found\r\n"
                                                   "Server: Lumivane/1\\.0\\.0\r\n"
                                                   "Date: [^\r\n]+ GMT\r\n"
                                                   "Content-Type: application/json\r\n"
                                                   "Cache-Control: no-store\r\n"
                                                   "\r\n")))
        << a.raw;
    const Answer thumb = send(get("/thumb/" + THUMB + ".jpg?t=" + server->token, host()));
    // The thumbnail has the same four headers, with its day-long Cache-Control fourth.
    EXPECT_EQ(thumb.headers.size(), 4u);
    EXPECT_EQ(thumb.headers[3].first + ": " + thumb.headers[3].second,
              "Cache-Control: max-age=86400");

    // Everything outside ASCII is escaped; keys keep their order, ", " and ": " between them.
    app->store.add({{"family",
                     "n\xC3\xA9"
                     "bula"},
                    {"seed", 7},
                    {"moving", false}},
                   Image(8, 8), "still.jpg");
    const Answer history = send(get("/api/history", host() + token_line()));
    EXPECT_NE(history.body.find("\"family\": \"n\\u00e9bula\", \"seed\": 7"), std::string::npos)
        << history.body;
    // Each history item ends with a label taken from the family. "}]" shows this is the last key
    // of the last item.
    EXPECT_NE(history.body.find("\"label\": \"n\\u00e9bula\"}]"), std::string::npos);
}

TEST_F(ServerTest, AnswersTheStateAndTheHistoryOrItsFavourites) {
    const std::string older =
        app->store.add({{"family", "aura"}, {"seed", 1}, {"moving", false}}, Image(8, 8), "a.jpg");
    const std::string newer =
        app->store.add({{"family", "void"}, {"seed", 2}, {"moving", true}}, Image(8, 8), "b.jpg");
    // Only the older entry is a favourite, so the two history listings differ.
    app->store.favorite(older, true);

    app->set_current_id(older);
    app->set_scene({{"family", "aura"}, {"seed", 1}, {"moving", false}, {"started", 1000.5}});

    const Answer state = send(get("/api/state", host() + token_line()));
    // The parsed bodies are compared as Json values, so this checks content and leaves key order
    // to the other test.
    EXPECT_EQ(parse_json(state.body), app->state());
    // The current entry is the favourited older one, so current_fav is true.
    EXPECT_EQ((*parse_json(state.body))["current_fav"], true);

    const auto ids = [&](const std::string& query) {
        const Answer a = send(get("/api/history" + query, host() + token_line()));
        std::vector<std::string> out;
        for (const Json& item : parse_json(a.body).value_or(Json()))
            out.push_back(item["id"]);
        return out;
    };
    using Ids = std::vector<std::string>;
    // Newest first.
    EXPECT_EQ(ids(""), (Ids{newer, older}));
    EXPECT_EQ(ids("?fav=1"), (Ids{older}));
    // The fav value is percent-decoded (%31 is '1'). An empty value is passed over. In these cases
    // the first value left must be exactly "1"; "true", "01", a bare "fav" or "Fav" lists
    // everything.
    EXPECT_EQ(ids("?fav=%31&fav=0"), (Ids{older}));
    EXPECT_EQ(ids("?fav=&fav=1"), (Ids{older}));
    for (const char* all : {"?fav=0", "?fav=", "?fav=true", "?fav=01", "?fav", "?Fav=1"})
        EXPECT_EQ(ids(all), (Ids{newer, older})) << all;
}

TEST_F(ServerTest, AnswersPostedCommands) {
    const std::string h = host() + token_line();
    const std::string ok = "{\"ok\": true}";
    const std::string unknown = "{\"ok\": false, \"error\": \"unknown\"}";
    const std::string bad = "{\"ok\": false, \"error\": \"bad json\"}";
    // No Content-Length and no body unless the case appends them after the empty line.
    const auto raw_post = [&](const std::string& target, const std::string& headers) {
        return "POST " + target + " HTTP/1.0\r\n" + headers + "\r\n";
    };
    struct Case {
        std::string request;
        int code;
        std::string body;
        const char* queued;  // the name the queue then holds; null: nothing queued
        Json queued_body;
    };
    // Known names queue under that name with the body. A body that is JSON but no object, such as
    // an array or null, queues an empty object. Bodies led by a byte order mark, in either order,
    // decode to UTF-8. Unknown names, including escaped or differently cased ones, are 200 with
    // "unknown". A favorite on a missing id answers ok without queuing. Any body must parse before
    // the path is looked at, so "/elsewhere" with bad JSON is 400. Content-Length decides how much
    // is read: "+2" with spaces counts as 2, and an empty length reads nothing.
    const Case cases[] = {
        {raw_post("/api/next", h), 200, ok, "next", Json::object()},
        {post("/api/next", "", h), 200, ok, "next", Json::object()},
        {post("/api/apply?x=1#y", "{\"id\": \"abc\"}", h), 200, ok, "apply", {{"id", "abc"}}},
        {post("/api/settings;v", "[1, 2]", h), 200, ok, "settings", Json::object()},
        {post("/api/open_folder", "null", h), 200, ok, "open_folder", Json::object()},
        {post("/api/get_update", "\xFE\xFF\0{\0}"s, h), 200, ok, "get_update", Json::object()},
        {post("/api/apply", "\xFF\xFE{\0\"\0a\0\"\0:\0\"\0\xE9\0\"\0}\0"s, h),
         200,
         ok,
         "apply",
         {{"a", "\xC3\xA9"}}},
        {post("/api/quit", "", h), 200, unknown, nullptr, {}},
        {post("/api/open_window", "{}", h), 200, unknown, nullptr, {}},
        {post("/api/", "", h), 200, unknown, nullptr, {}},
        {post("/api/Next", "", h), 200, unknown, nullptr, {}},
        {post("/api/next/", "", h), 200, unknown, nullptr, {}},
        {post("/api/%6Eext", "", h), 200, unknown, nullptr, {}},
        {post("/api/favorite", "{\"id\": \"nothing\", \"on\": true}", h), 200, ok, nullptr, {}},
        // Refused before the body is looked at.
        {post("/api/next", "{}", host()), 403, "", nullptr, {}},
        {post("/api/next", "nope", host() + "X-Token: wrong\r\n"), 403, "", nullptr, {}},
        {post("/api/next", "{}", token_line()), 403, "", nullptr, {}},
        {post("/ui/app.css", "{}", host()), 403, "", nullptr, {}},
        // The body must be JSON, whatever the path; then only /api/ is answered.
        {post("/api/next", "nope", h), 400, bad, nullptr, {}},
        {post("/api/next", "{\"a\": 1", h), 400, bad, nullptr, {}},
        {post("/api/next", "[\"\xC3\"]", h), 400, bad, nullptr, {}},
        {post("/elsewhere", "{}", h), 404, "", nullptr, {}},
        {post("/api", "{}", h), 404, "", nullptr, {}},
        {post("/elsewhere", "nope", h), 400, bad, nullptr, {}},
        // The length decides how much is read.
        {raw_post("/api/next", h + "Content-Length: 2\r\n") + "{}", 200, ok, "next",
         Json::object()},
        {raw_post("/api/next", h + "Content-Length:  +2 \r\n") + "{}", 200, ok, "next",
         Json::object()},
        {raw_post("/api/next", h + "Content-Length: 2\r\n") + "{}garbage", 200, ok, "next",
         Json::object()},
        {raw_post("/api/next", h + "Content-Length: 0\r\n") + "garbage", 200, ok, "next",
         Json::object()},
        {raw_post("/api/next", h + "Content-Length:\r\n") + "garbage", 200, ok, "next",
         Json::object()},
        {raw_post("/api/next", h + "Content-Length: 3\r\n") + "{}", 200, ok, "next",
         Json::object()},  // the client ends its side first
    };
    for (const Case& c : cases) {
        const std::string what = c.request.substr(0, c.request.find("\r\n"));
        // The client ends its side, so a server that waits for a longer body is answered too.
        const Socket s = Socket::connect("127.0.0.1", server->port);
        s.set_read_timeout(30s);
        s.write(c.request);
        // Ending the write side lets a server that waits for more body bytes than were sent see
        // the end.
        s.shutdown_write();
        const Answer a = parse_answer(read_to_end(s));
        // The answer has been read to its close, so a command, if one was queued, is already
        // waiting here.
        const std::optional<Command> queued = cmds.take();
        EXPECT_EQ(a.code, c.code) << what;
        // A queued command's answer tells its number.
        EXPECT_EQ(a.body, queued
                              ? "{\"ok\": true, \"queued\": " + std::to_string(queued->number) + "}"
                              : c.body)
            << what;
        EXPECT_EQ(a.value("Content-Type"), "application/json") << what;
        expect_well_formed(a, what);
        if (c.queued) {
            ASSERT_TRUE(queued) << what;
            EXPECT_EQ(queued->name, c.queued) << what;
            EXPECT_EQ(queued->body, c.queued_body) << what;
        } else {
            EXPECT_FALSE(queued) << what << ": " << queued->name;
        }
        // A second take finds nothing, so each request queues at most one command.
        EXPECT_FALSE(cmds.take()) << what;
    }
}

// A favourite that cannot be saved is answered with the reason, and logged; the flag stays off.
TEST_F(ServerTest, AFavouriteThatCannotBeSavedIsAnsweredWithTheReason) {
    log_to_app_file(DATA / "lumivane.log");
    const std::string id = app->store.add({{"family", "aura"}, {"seed", 7}, {"moving", false}},
                                          Image(64, 36), "still.jpg");
    // With a non-empty folder at that name, writing the new history fails.
    fs::create_directories(DATA / "history.tmp" / "held");  // where the new history would go
    const Answer a = send(
        post("/api/favorite", "{\"id\": \"" + id + "\", \"on\": true}", host() + token_line()));
    EXPECT_EQ(a.code, 200);
    expect_well_formed(a, "favorite");
    const Json reply = Json::parse(a.body);
    // Only ok and error, in that order: nothing queued, no id echoed.
    EXPECT_EQ(testing::keys_of(reply), (std::vector<std::string>{"ok", "error"}));
    EXPECT_EQ(reply["ok"], false);
    // The reason names the path that failed.
    EXPECT_NE(reply["error"].get<std::string>().find("history.tmp"), std::string::npos) << reply;
    // The log line ends in CRLF.
    EXPECT_NE(read_file(DATA / "lumivane.log").find(" favorite failed\r\n"), std::string::npos);
    // The flag stays off, so no favourites are listed.
    EXPECT_TRUE(app->history(true).empty());
}

TEST_F(ServerTest, ABadLengthIsAnsweredWithoutWaitingForABody) {
    // None of these is a number of bytes, so the request is refused once the head is in, and no
    // body is waited for.
    for (const char* length : {"abc", "-1", "1.5", "- 1"}) {
        // The client keeps its side open: a server that waited for a body would never answer.
        const Answer a = send("POST /api/next HTTP/1.0\r\n" + host() + token_line() +
                              "Content-Length: " + length + "\r\n\r\n");
        EXPECT_EQ(a.code, 400) << length;
        EXPECT_EQ(a.body, "{\"ok\": false, \"error\": \"bad json\"}") << length;
    }
    // A refused length queues nothing.
    EXPECT_FALSE(cmds.take());
}

TEST_F(ServerTest, ReadsABodyUpTo65536Bytes) {
    // Valid JSON only as a whole: the part that is read is not.
    const std::string long_text = "{\"pad\": \"" + std::string(70000, 'x') + "\"}";
    EXPECT_EQ(send(post("/api/next", long_text, host() + token_line())).code, 400);
    // Valid JSON in its first 65536 bytes, whatever follows.
    std::string exact = "{\"pad\": \"" + std::string(65536 - 11, 'y') + "\"}";
    ASSERT_EQ(exact.size(), 65536u);
    const Answer a =
        send(post("/api/settings", exact + std::string(5000, '!'), host() + token_line()));
    EXPECT_EQ(a.code, 200);
    const std::optional<Command> queued = cmds.take();
    ASSERT_TRUE(queued);
    EXPECT_EQ(queued->body["pad"].get<std::string>().size(), 65536u - 11);
}

TEST_F(ServerTest, LeavesUnansweredWhatCannotBeAnswered) {
    const std::string deep =
        std::string(MAX_JSON_DEPTH + 1, '[') + std::string(MAX_JSON_DEPTH + 1, ']');
    // A body nested too deep gets no answer at all, on a known command and on an unknown path
    // alike, rather than the 400 for bad JSON.
    EXPECT_EQ(send(post("/api/next", deep, host() + token_line())).raw, "");
    EXPECT_EQ(send(post("/elsewhere", deep, host() + token_line())).raw, "");
    // The page is read for each request; one that is not UTF-8 cannot be sent.
    write_file(ui / "index.html", "<p>\xC3</p>");
    // The page is read for each request, so the broken page gets no answer.
    EXPECT_EQ(send(get("/?t=" + server->token, host())).raw, "");
    fs::remove(ui / "index.html");
    // A missing page gets no answer either, rather than a 404.
    EXPECT_EQ(send(get("/?t=" + server->token, host())).raw, "");
    {
        const Socket silent = Socket::connect("127.0.0.1", server->port);
        silent.shutdown_write();  // a client that says nothing and ends its side
        silent.set_read_timeout(30s);
        EXPECT_EQ(read_to_end(silent), "");
    }
    EXPECT_FALSE(cmds.take());
    // And the server goes on serving.
    EXPECT_EQ(send(get("/ui/app.css", host())).code, 200);
}

TEST_F(ServerTest, RefusesOtherMethodsAndUnreadableRequestsWithAnErrorPage) {
    struct Case {
        std::string request;
        int code;
        const char* reason;
    };
    const std::string h = host() + token_line();
    std::string many_headers;
    // i runs from 0 to 100, giving 101 headers on top of Host and X-Token.
    for (int i = 0; i <= 100; ++i)
        many_headers += "X-" + std::to_string(i) + ": 1\r\n";
    // The method is matched with case, so "get" is 501, not 400. A request line with no version is
    // 400, while an unknown version is 505. A 70000-character target is 414, and a 70000-character
    // header line or too many headers is 431. Each answer is an HTML page whose h1 begins with the
    // code.
    const Case cases[] = {
        {"HEAD /ui/app.css HTTP/1.0\r\n" + h + "\r\n", 501, "Not Implemented"},
        {"OPTIONS /api/state HTTP/1.0\r\n" + h + "\r\n", 501, "Not Implemented"},
        {"PUT /api/next HTTP/1.0\r\n" + h + "Content-Length: 2\r\n\r\n{}", 501, "Not Implemented"},
        {"get /ui/app.css HTTP/1.0\r\n" + h + "\r\n", 501, "Not Implemented"},
        {"GARBAGE\r\n\r\n", 400, "Bad Request"},
        {"GET /ui/app.css\r\n\r\n", 400, "Bad Request"},
        {"GET /ui/app.css HTTP/2.0\r\n" + h + "\r\n", 505, "HTTP Version Not Supported"},
        {"GET /ui/app.css HTTP/1.0\r\n" + h + "Bad header\r\n\r\n", 400, "Bad Request"},
        {"GET /" + std::string(70000, 'a') + " HTTP/1.0\r\n" + h + "\r\n", 414, "URI Too Long"},
        {"GET /ui/app.css HTTP/1.0\r\nX: " + std::string(70000, 'a') + "\r\n\r\n", 431,
         "Request Header Fields Too Large"},
        {"GET /ui/app.css HTTP/1.0\r\n" + h + many_headers + "\r\n", 431,
         "Request Header Fields Too Large"},
    };
    for (const Case& c : cases) {
        const std::string what = c.request.substr(0, 40);
        const Answer a = send(c.request);
        EXPECT_EQ(a.status_line, "HTTP/1.0 " + std::to_string(c.code) + " " + c.reason) << what;
        EXPECT_EQ(a.value("Content-Type"), "text/html; charset=utf-8") << what;
        EXPECT_NE(a.body.find("<h1>" + std::to_string(c.code)), std::string::npos) << what;
        expect_well_formed(a, what);
    }
    EXPECT_FALSE(cmds.take());
}

TEST_F(ServerTest, KeepsToTheFolderWhenLinksLeadOut) {
    // Made by the ui_links fixture: ui/out.txt and ui/out lead out of ui, ui/sub/in.css to
    // ui/app.css, and ui-link is the folder itself.
    const fs::path links = fs::path(LUMIVANE_TEST_OUT) / "ui_links";
    ASSERT_TRUE(fs::exists(links / "ui-link" / "app.css")) << "made when ctest runs it: " << links;
    const auto get_from = [](const UIServer& server, const std::string& target) {
        return talk(server.port, "GET " + target + " HTTP/1.0\r\nHost: localhost:" +
                                     std::to_string(server.port) + "\r\n\r\n");
    };
    // Served both from the real folder and through a link to it, with the same results.
    for (const fs::path& folder : {links / "ui", links / "ui-link"}) {
        UIServer linked(*app, folder);
        linked.start();
        SCOPED_TRACE(utf8(folder));
        EXPECT_EQ(get_from(linked, "/ui/app.css").code, 200);
        // A link inside the folder that leads out is 404, though its own name lies under ui.
        EXPECT_EQ(get_from(linked, "/ui/out.txt").code, 404);
        EXPECT_EQ(get_from(linked, "/ui/out/secret.txt").code, 404);
        // A link inside to app.css is served. Its type comes from the link's own name, in.css.
        EXPECT_EQ(get_from(linked, "/ui/sub/in.css").body, "body { color: #fff; }\n");
        EXPECT_EQ(get_from(linked, "/ui/sub/in.css").value("Content-Type"),
                  "text/css; charset=utf-8");
    }
}

TEST_F(ServerTest, ComparesFoldersAsTheFileSystemDoes) {
    // Named in other capitals: the same folder where names ignore case (Windows), else none.
    const bool ignores_case = fs::exists(root / "UI");
    UIServer upper(*app, root / "UI");
    upper.start();
    const auto code = [&](const std::string& target) {
        return talk(upper.port, "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" +
                                    std::to_string(upper.port) + "\r\n\r\n")
            .code;
    };
    EXPECT_EQ(code("/ui/app.css"), ignores_case ? 200 : 404);
    EXPECT_EQ(code("/ui/../ui/sub/deep.js"), ignores_case ? 200 : 404);
    // UI2 is never served, even where case is ignored, since "../" leaves the served folder.
    EXPECT_EQ(code("/ui/../UI2/secret.txt"), 404);
}

TEST_F(ServerTest, ALongPathIsAnsweredAtOnce) {
    // A page elsewhere can ask for these with an image's address. Folding their segments takes
    // time that grows with the path's length, so each answer comes long before `talk` gives up.
    const auto repeated = [](std::string_view piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const struct {
        std::string rest;
        int code;
    } cases[] = {
        {repeated("a/", 30000) + "app.css", 404},
        {repeated("./", 30000) + "app.css", 200},
        {repeated("sub/../", 8500) + "app.css", 200},
        {repeated("../", 20000) + "ui/app.css", 404},
    };
    for (const auto& c : cases)
        EXPECT_EQ(send(get("/ui/" + c.rest, host())).code, c.code) << c.rest.substr(0, 12);
}

TEST_F(ServerTest, ALongAnswerArrivesWholeWhenTheRequestHadBytesLeftUnread) {
    // Closing on unread bytes would reset the connection and drop what is still on its way.
    const std::string big(4 << 20, 'b');
    write_file(ui / "big.bin", big);
    // 20000 bytes follow the request and are never read.
    const Answer a = send(get("/ui/big.bin", host()) + std::string(20000, 'x'));
    EXPECT_EQ(a.code, 200);
    EXPECT_EQ(a.value("Content-Type"), "application/octet-stream");
    EXPECT_TRUE(a.body == big) << a.body.size();
}

TEST_F(ServerTest, AnswersAConnectionMadeBeforeStart) {
    UIServer later(*app, ui);
    // The port is bound when the server is made, so the connection succeeds before start and its
    // request waits until start.
    const Socket s = Socket::connect("127.0.0.1", later.port);
    s.set_read_timeout(30s);
    s.write("GET /ui/app.css HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(later.port) +
            "\r\n\r\n");
    later.start();
    EXPECT_EQ(parse_answer(read_to_end(s)).code, 200);
}

TEST_F(ServerTest, ListensOnTheLoopbackAddressOnly) {
    // Every 127.x.y.z address is this machine, but only 127.0.0.1 is bound.
    EXPECT_THROW(Socket::connect("127.0.0.2", server->port), std::runtime_error);
    EXPECT_EQ(send(get("/ui/app.css", host())).code, 200);
}

TEST_F(ServerTest, AnswersManyClientsAtOnceWhileOneSaysNothing) {
    // From before the connection, as the server's time for its request begins after that.
    const auto connected = std::chrono::steady_clock::now();
    const Socket silent = Socket::connect("127.0.0.1", server->port);
    const std::string request = get("/api/state", host() + token_line());
    constexpr int CLIENTS = 256;
    std::vector<std::string> bodies(CLIENTS);
    std::vector<std::thread> clients;
    std::atomic<int> failures{0};
    for (int i = 0; i < CLIENTS; ++i) {
        clients.emplace_back([&, i] {
            try {
                // Each thread writes only its own slot, so bodies needs no lock.
                bodies[static_cast<std::size_t>(i)] = talk(server->port, request).body;
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    for (std::thread& client : clients)
        client.join();
    // A failed talk in any thread is counted, not thrown, since an exception cannot leave a
    // std::thread.
    EXPECT_EQ(failures, 0);
    for (const std::string& body : bodies) {
        const std::optional<Json> state = parse_json(body);
        ASSERT_TRUE(state) << body;
        EXPECT_EQ((*state)["version"], "1.0.0");
    }
    // The silent client is answered once it speaks, if it still has time for its request (with
    // half of it to spare); a loaded machine can take longer over the others, and the server has
    // then closed it unanswered.
    silent.set_read_timeout(testing::PATIENCE);
    // Less than half the request time since before connecting means the silent client must still
    // be answered. Otherwise the server may already have closed it.
    if (std::chrono::steady_clock::now() - connected < ServerLimits{}.request_time / 2) {
        silent.write(get("/ui/app.css", host()));
        EXPECT_EQ(parse_answer(read_to_end(silent)).code, 200);
    } else {
        EXPECT_EQ(read_to_end(silent), "");
    }
}

TEST_F(ServerTest, ClientsThatHoldOnCostNoThreadAndLittleMemory) {
    // As many connections as a page elsewhere or a local program may open and leave open: some
    // saying nothing, some stopping inside their request's head.
    constexpr int SILENT = 2000;
    constexpr int HALF_SENT = 30;
    constexpr std::size_t MB = 1 << 20;
    testing::raise_descriptor_limit();
    const int before = testing::thread_count();
    UIServer own(*app, ui);
    own.start();
    const int workers = static_cast<int>(ServerLimits{}.workers);
    ASSERT_TRUE(testing::eventually([&] {
        // One thread per worker plus one more, which waits on the connections.
        return testing::thread_count() == before + workers + 1;
    })) << testing::thread_count() - before
        << " threads for " << workers << " workers";
    const int rest_threads = testing::thread_count();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(own.port) + "\r\n";
    const std::string state = get("/api/state", host + "X-Token: " + own.token + "\r\n");
    // One answered request first, so memory the first answer brings is already counted in
    // rest_memory.
    ASSERT_EQ(talk(own.port, state).code, 200);
    const std::size_t rest_memory = testing::held_bytes();

    std::vector<Socket> clients;
    for (int i = 0; i < SILENT; ++i) {
        try {
            clients.push_back(Socket::connect("127.0.0.1", own.port));
        } catch (const std::runtime_error&) {
            break;  // out of descriptors
        }
    }
    // At least 900, even where descriptors run out before 2000.
    ASSERT_GE(clients.size(), 900u);
    // Each head holds 90000 bytes of headers and never ends, so each stays a request still
    // arriving.
    const std::string half = "GET /api/state HTTP/1.0\r\n" + host +
                             "X-Pad: " + std::string(60000, 'p') +
                             "\r\nX-More: " + std::string(30000, 'q');
    for (int i = 0; i < HALF_SENT; ++i) {
        clients.push_back(Socket::connect("127.0.0.1", own.port));
        clients.back().write(half);
    }
    {
        const Socket s = Socket::connect("127.0.0.1", own.port);
        s.set_read_timeout(testing::PATIENCE);
        s.write(state);
        const Answer a = parse_answer(read_to_end(s));
        EXPECT_EQ(a.code, 200);
        EXPECT_EQ(parse_json(a.body).value_or(Json())["version"], "1.0.0");
    }
    // Holding open connections adds no thread.
    EXPECT_LE(testing::thread_count(), rest_threads);
    const std::size_t held = testing::held_bytes();
    // Under 20 MB more for every connection together, half-sent heads included.
    EXPECT_LT(held, rest_memory + 20 * MB) << (held - rest_memory) / MB << " MB more";

    clients.clear();
    // Closing every client gives the memory back to within 2 MB, and the thread count stays as it
    // was.
    EXPECT_TRUE(testing::eventually([&] { return testing::held_bytes() < rest_memory + 2 * MB; }))
        << (testing::held_bytes() - rest_memory) / MB << " MB still held";
    EXPECT_EQ(testing::thread_count(), rest_threads);
}

TEST_F(ServerTest, TheTokenReachesNoFileAndNoLog) {
    log_to_app_file(DATA / "lumivane.log");
    log.info("serving at a port of its own");
    const std::string& t = server->token;
    send(get("/?t=" + t, host()));
    send(get("/?t=" + t, ""));
    send(get("/thumb/" + THUMB + ".jpg?t=" + t, host()));
    send(get("/api/history", host() + token_line()));
    send(post("/api/next", "nope", host() + token_line()));
    // The token as a favorite's id goes down the failing favorite path, which names what failed.
    send(post("/api/favorite", "{\"id\": \"" + t + "\", \"on\": true}", host() + token_line()));
    // A refused method with the token in its target.
    send("HEAD /?t=" + t + " HTTP/1.0\r\n\r\n");
    send(post("/api/next", std::string(600, '[') + std::string(600, ']'), token_line() + host()));
    int files = 0;
    // Every regular file under the test's folder is checked, wherever it was written.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        EXPECT_EQ(read_file(entry.path()).find(t), std::string::npos) << entry.path();
    }
    EXPECT_GE(files, 3);  // at least the log, the history and the page
    EXPECT_TRUE(fs::exists(DATA / "lumivane.log"));
}

}  // namespace
}  // namespace lumivane

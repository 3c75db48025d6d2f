#include "lumivane/core/update_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

#include "folders.h"
#include "lumivane/base/log.h"
#include "lumivane/core/app.h"
#include "tests/support/local_server.h"

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using testing::http_answer;
using testing::LocalServer;

TEST(Newer, ComparesDottedVersionsPieceByPiece) {
    const struct {
        const char* remote;
        bool newer;
    } cases[] = {
        {"1.0.1", true},
        {"1.0.0", false},
        {"1.0", false},
        {"1.0.0.1", true},
        {"2", true},
        {"1.10", true},
        {"0.9.9", false},
        {"r2.0", false},
        {"1.0.0-beta", false},
        {"1.1.0-rc1", true},
        {"1..1", true},
        {"", false},
        {"01.00.001", true},  // leading zeros do not count
        {"001.000.0", false},
        {"1.0.1:", false},  // a piece with any other character is skipped
        {"1.0.99999999999999999999999999999999", true},
        {"0.99999999999999999999999999999999", false},
        {"1.0.\xff", false},      // a byte that is no UTF-8 is no digit: the piece is skipped
        {"1.0.\xc0\xb1", false},  // nor are overlong forms of "1"
        {"1.0.\xe0\x80\xb1", false},
        {"1.0.\xf0\x80\x80\xb1", false},
        {"1.0.\xe0%'", false},  // a lead byte without its continuation: "%'" would make it "1"
    };
    for (const auto& c : cases)
        EXPECT_EQ(newer(c.remote), c.newer) << c.remote;

    EXPECT_TRUE(newer("1.123456789012345678901234567891", "1.123456789012345678901234567890"));
    EXPECT_FALSE(newer("1.123456789012345678901234567890", "1.123456789012345678901234567891"));
    EXPECT_TRUE(newer("1.0.10", "1.0.9"));
    EXPECT_TRUE(newer("1.0.0", "0.9"));
    EXPECT_FALSE(newer("1.0", "1.0.0.0"));
}

TEST(Newer, TakesTheDecimalDigitsOfEveryScript) {
    const struct {
        const char* remote;
        bool newer;
    } cases[] = {
        {"\u0661.\u0660.\u0661", true},         // Arabic-Indic 1.0.1
        {"\uff11.\uff10.\uff10", false},        // full-width 1.0.0
        {"\uff11.\uff10.\uff11", true},         // full-width 1.0.1
        {"1.0.\u09e7\u09e6", true},             // Bengali 10
        {"1.0.\U0001d7cf", true},               // mathematical bold 1, beyond U+FFFF
        {"1.0.\U0001fbf9", true},               // segmented 9, the last zero's run
        {"\u0967.\u0966.\u0966.\u0966", true},  // Devanagari 1.0.0.0
        // Digits without a decimal value make no number, and the answer is no.
        {"1.1.\u00b9", false},      // superscript 1
        {"1.1.1\u00b3", false},     // 1 and a superscript 3
        {"2.\u2460", false},        // circled 1
        {"1.1.\u19da", false},      // New Tai Lue 1
        {"1.1.\U0001f10a", false},  // 9 and a comma, the end of the last such range
        // Other characters that stand for numbers are no digits: the piece is skipped.
        {"1.1.\u2160", true},  // Roman numeral 1
        {"1.1.\u00bd", true},  // one half
        {"1.1.\u2469", true},  // circled 10
    };
    for (const auto& c : cases)
        EXPECT_EQ(newer(c.remote), c.newer) << c.remote;
    EXPECT_FALSE(newer("2", "1.\u00b2"));  // the same for the local version
}

// The address of a port where nothing listens.
std::string nobody_listening() {
    const Socket s = Socket::listen("127.0.0.1", 0);
    return "http://127.0.0.1:" + std::to_string(s.local_port()) + "/api/version";
}

std::string utf16le(const std::string& ascii) {
    std::string out = "\xff\xfe";
    for (const char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

TEST(LatestVersion, GivesTheParsedAnswerOrNone) {
    const Json object = {{"version", "1.2.0"}, {"notes", "faster"}};
    const struct {
        const char* name;
        std::string answer;
        std::optional<Json> expected;
    } cases[] = {
        {"object", http_answer("200 OK", object.dump()), object},
        {"array", http_answer("200 OK", "[1, 2]"), Json::array({1, 2})},
        {"no content", http_answer("204 No Content", ""), std::nullopt},
        {"until the end", "HTTP/1.0 200 OK\r\n\r\n{\"version\": \"3\"}", Json{{"version", "3"}}},
        {"utf-16", http_answer("200 OK", utf16le(object.dump())), object},
        {"redirect nowhere", http_answer("302 Found", object.dump()), std::nullopt},
        {"not found", http_answer("404 Not Found", object.dump()), std::nullopt},
        {"server error", http_answer("500 Internal Server Error", object.dump()), std::nullopt},
        {"not json", http_answer("200 OK", "<html>1.2.0</html>"), std::nullopt},
        {"too deep", http_answer("200 OK", std::string(600, '[') + std::string(600, ']')),
         std::nullopt},
        {"closed", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const LocalServer server(c.answer);
        EXPECT_EQ(latest_version(server.url()), c.expected) << c.name;
    }
    EXPECT_EQ(latest_version(nobody_listening()), std::nullopt);
}

// The header lines of a request head, their names in lower case.
std::vector<std::pair<std::string, std::string>> header_lines(const std::string& head) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t at = head.find("\r\n") + 2;
    for (std::size_t end; (end = head.find("\r\n", at)) != std::string::npos && end != at;
         at = end + 2) {
        const std::string line = head.substr(at, end - at);
        const std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        out.emplace_back(name, line.substr(line.find_first_not_of(' ', colon + 1)));
    }
    return out;
}

TEST(LatestVersion, SendsOnlyItsUserAgentAndFollowsRedirects) {
    const LocalServer target(http_answer("200 OK", R"({"version": "1.0.1"})"));
    const LocalServer first("HTTP/1.1 302 Found\r\nLocation: " + target.url("/moved") +
                            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(latest_version(first.url()), (Json{{"version", "1.0.1"}}));

    ASSERT_EQ(first.requests().size(), 1u);
    ASSERT_EQ(target.requests().size(), 1u);
    const std::string head = first.requests()[0];
    EXPECT_TRUE(head.starts_with("GET /api/version HTTP/1.1\r\n")) << head;
    EXPECT_TRUE(target.requests()[0].starts_with("GET /moved HTTP/1.1\r\n"));
    // Beyond the user agent, only what the HTTP clients add by themselves.
    for (const auto& [name, value] : header_lines(head)) {
        if (name == "user-agent")
            EXPECT_EQ(value, "Lumivane/1.0.0");
        else
            EXPECT_TRUE(name == "host" || name == "connection") << name << ": " << value;
    }
    const auto lines = header_lines(head);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& line) { return line.first == "user-agent"; }),
              1);
}

TEST(LatestVersion, WaitsForEachPieceNotForTheWhole) {
    // The answer comes in pieces, each well within the time-out, all together well beyond it.
    const LocalServer server([](const Socket& c, const std::string&) {
        const std::string body = R"(["slow", "but", "steady"])";
        c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n");
        for (const char ch : body) {
            std::this_thread::sleep_for(100ms);
            c.write(std::string(1, ch));
        }
    });
    EXPECT_EQ(latest_version(server.url(), 1s), Json::parse(R"(["slow", "but", "steady"])"));
}

TEST(LatestVersion, GivesUpOnAServerThatNeverAnswers) {
    // The server waits for the client to leave, for longer than the test waits: an answer within
    // that time came from a client that gave up by itself.
    const LocalServer server(testing::never_answer);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(latest_version(server.url(), 300ms), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - start, testing::PATIENCE);
}

TEST(LatestVersion, RaisesForAMalformedAnswer) {
    const LocalServer short_body("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"version\"");
    EXPECT_THROW(latest_version(short_body.url()), std::runtime_error);
    const LocalServer not_http("SSH-2.0-OpenSSH_9.2\r\n");
#ifdef _WIN32
    // WinHTTP reports it as it reports a connection closed before any answer.
    EXPECT_EQ(latest_version(not_http.url()), std::nullopt);
#else
    EXPECT_THROW(latest_version(not_http.url()), std::runtime_error);
#endif
}

// The port of the HTTPS server that the test fixture starts with a certificate of its own making,
// which no system trusts; it would answer {"version": "9.0.0"}.
std::string self_signed_server() {
    const std::string port = testing::read_file(LUMIVANE_TEST_OUT "/tls_server/port");
    if (port.empty())
        throw std::runtime_error("the TLS server fixture (tests/tls_server) is not running");
    return "https://127.0.0.1:" + port.substr(0, port.find_first_of("\r\n")) + "/api/version";
}

TEST(LatestVersion, RefusesACertificateNoSystemTrusts) {
    EXPECT_EQ(latest_version(self_signed_server()), std::nullopt);
}

class CheckUpdate : public ::testing::Test {
  protected:
    void SetUp() override { testing::use_fresh_folders(testing::test_name()); }

    // Serves `answer` to the next request.
    void answer_next(std::string answer) {
        const std::lock_guard hold(lock_);
        answer_ = std::move(answer);
    }

    std::mutex lock_;
    std::string answer_;
    LocalServer server{[this](const Socket& c, const std::string&) {
        const std::lock_guard hold(lock_);
        c.write(answer_);
    }};
};

TEST_F(CheckUpdate, KeepsANewerVersionAsTheSiteGaveIt) {
    const struct {
        const char* body;
        Json update;
    } cases[] = {
        {R"({"version": "1.0.1", "url": "x"})", "1.0.1"},
        {R"({"version": 2})", 2},
        {R"({"version": 1.5})", 1.5},
    };
    App app(server.url());
    for (const auto& c : cases) {
        answer_next(http_answer("200 OK", c.body));
        const Json reply = app.command("check_update", Json::object());
        EXPECT_EQ(line_text(reply), line_text({{"ok", true}, {"update", c.update}})) << c.body;
        EXPECT_EQ(line_text(app.update()), line_text(c.update));
        EXPECT_EQ(line_text(app.state()["update"]), line_text(c.update));
        EXPECT_EQ(app.state()["last_check"], "newer");
    }
}

// The offer goes; the state tells a site that named no newer version from one that gave no usable
// answer.
TEST_F(CheckUpdate, EveryOtherOutcomeClearsAnEarlierOffer) {
    const struct {
        std::string answer;
        const char* outcome;
    } cases[] = {
        {http_answer("200 OK", R"({"version": "1.0.0"})"), "none"},
        {http_answer("200 OK", R"({"version": 1.0})"), "none"},
        {http_answer("200 OK", R"({"version": 1})"), "none"},
        {http_answer("200 OK", R"({"version": "not a version"})"), "none"},
        {http_answer("200 OK", R"([{"version": "2.0"}])"), "failed"},
        {http_answer("200 OK", R"("2.0")"), "failed"},
        {http_answer("200 OK", R"({"latest": "2.0"})"), "failed"},
        {http_answer("200 OK", R"({"version": true})"), "failed"},
        {http_answer("200 OK", R"({"version": ["2.0"]})"), "failed"},
        {http_answer("200 OK", R"({"version": null})"), "failed"},
        {http_answer("200 OK", "<html>"), "failed"},
        {http_answer("404 Not Found", R"({"version": "2.0"})"), "failed"},
        {"", "failed"},  // closed before any answer
    };
    App app(server.url());
    for (const auto& c : cases) {
        answer_next(http_answer("200 OK", R"({"version": "1.1"})"));
        app.command("check_update", nullptr);
        ASSERT_EQ(app.update(), "1.1");
        answer_next(c.answer);
        EXPECT_EQ(line_text(app.command("check_update", nullptr)),
                  R"({"ok": true, "update": null})")
            << c.answer;
        EXPECT_TRUE(app.update().is_null());
        const Json state = app.state();
        EXPECT_TRUE(state["update"].is_null());
        EXPECT_EQ(state["last_check"], c.outcome) << c.answer;
    }
}

TEST_F(CheckUpdate, ASiteThatCannotBeReachedIsAFailedCheck) {
    const std::uint16_t closed = Socket::listen("127.0.0.1", 0).local_port();
    App app("http://127.0.0.1:" + std::to_string(closed) + "/api/version");
    EXPECT_TRUE(app.last_check().is_null());
    EXPECT_EQ(line_text(app.command("check_update", nullptr)), R"({"ok": true, "update": null})");
    EXPECT_EQ(app.last_check(), "failed");
}

// A malformed answer raises before anything is learnt: the offer and the outcome stay.
TEST_F(CheckUpdate, AMalformedAnswerLeavesTheLastOutcome) {
    App app(server.url());
    answer_next(http_answer("200 OK", R"({"version": "1.1"})"));
    app.command("check_update", nullptr);
    answer_next("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{");
    EXPECT_THROW(app.command("check_update", nullptr), std::runtime_error);
    EXPECT_EQ(app.update(), "1.1");
    EXPECT_EQ(app.last_check(), "newer");
}

struct Stop {};

TEST_F(CheckUpdate, BackgroundChecksStartAtOnceAndOutliveAFailure) {
    const std::filesystem::path file = DATA / "lumivane.log";
    log_to_app_file(file);
    App app(server.url());
    // The first check meets an answer cut short, which raises; the second finds a newer version.
    answer_next("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{");
    std::vector<std::pair<std::size_t, std::chrono::seconds>> sleeps;  // checks done, length
    EXPECT_THROW(background_checks(app,
                                   [&](std::chrono::seconds pause) {
                                       sleeps.emplace_back(server.requests().size(), pause);
                                       answer_next(http_answer("200 OK", R"({"version": "3"})"));
                                       if (sleeps.size() == 2)
                                           throw Stop();
                                   }),
                 Stop);
    EXPECT_EQ(sleeps, (std::vector<std::pair<std::size_t, std::chrono::seconds>>{{1, 86400s},
                                                                                 {2, 86400s}}));
    EXPECT_EQ(app.update(), "3");
    const std::string logged = testing::read_file(file);
    EXPECT_TRUE(std::regex_search(
        logged, std::regex("^[-0-9]+ [0-9:,]+ background check\r\n.*runtime_error: GET http://127"
                           "[^\r\n]*\r\n$")))
        << logged;
}

}  // namespace
}  // namespace lumivane

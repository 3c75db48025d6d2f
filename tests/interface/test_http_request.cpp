/*
 * Tests the HTTP request reader: read_request takes the request line and headers from a ByteReader
 * and leaves the body unread in it, returning a Request or a RequestError carrying the status to
 * answer with. The helpers feed fixed bytes a few at a time so that every line is split across
 * reads, and status_of turns either result into one number, 200 meaning read whole. HeadEnd and
 * body_length are checked on their own: where a head ends however its bytes arrive, and which
 * Content-Length values are taken.
 */
#include "lumivane/interface/http_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace lumivane {
namespace {

// A reader over fixed bytes that come `chunk` bytes at a time, so that lines and bodies are split
// across reads.
ByteReader reader_of(std::string bytes, std::size_t chunk = 3) {
    return ByteReader(
        [bytes = std::move(bytes), at = std::size_t(0), chunk](std::span<char> buffer) mutable {
            // Each read gives at most `chunk` bytes, never more than the buffer holds or than is
            // left; once `at` reaches the end it returns 0, which ends the source.
            const std::size_t n = std::min({chunk, buffer.size(), bytes.size() - at});
            std::memcpy(buffer.data(), bytes.data() + at, n);
            at += n;
            return n;
        });
}

std::variant<Request, RequestError> read(std::string bytes) {
    ByteReader in = reader_of(std::move(bytes));
    return read_request(in);
}

int status_of(const std::variant<Request, RequestError>& read) {
    if (const auto* error = std::get_if<RequestError>(&read))
        return error->code;
    return 200;  // read whole
}

TEST(HttpRequest, ReadsTheRequestLineTheHeadersAndThenTheBody) {
    ByteReader in = reader_of(
        "POST /api/next?x=1 HTTP/1.1\r\n"
        "Host: 127.0.0.1:80\r\n"
        "X-Token:   abc  \r\n"
        "x-token: second\r\n"
        "Content-Length:5\n"  // a bare line feed ends a line too
        "Empty:\r\n"
        "\r\n"
        "{\"a\":1}tail");
    const auto read = read_request(in);
    ASSERT_EQ(status_of(read), 200);
    const Request& request = std::get<Request>(read);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/api/next?x=1");
    EXPECT_EQ(request.version, "HTTP/1.1");
    // Five, since both X-Token lines are kept; header() returns the first.
    EXPECT_EQ(request.headers.size(), 5u);
    // Names in any case, the first occurrence, blanks before the value dropped and after it kept.
    EXPECT_EQ(request.header("x-TOKEN"), "abc  ");
    EXPECT_EQ(request.header("content-length"), "5");
    EXPECT_EQ(request.header("Empty"), "");
    EXPECT_EQ(request.header("Missing"), "");
    // read_request stops at the empty line, leaving the body and what follows it in `in`; reads
    // are not bounded by Content-Length.
    EXPECT_EQ(in.read(5), "{\"a\":");
    EXPECT_EQ(in.read(100), "1}tail");  // the source ended first
    EXPECT_EQ(in.read(1), "");
}

TEST(HttpRequest, RefusesWhatCannotBeReadWithItsStatus) {
    const std::string ok = "GET / HTTP/1.0\r\n";
    // "GET /" and " HTTP/1.0" take 14 bytes, so the line is exactly MAX_REQUEST_LINE long without
    // its line end.
    const std::string line_at_limit =
        "GET /" + std::string(MAX_REQUEST_LINE - 14, 'a') + " HTTP/1.0";
    ASSERT_EQ(line_at_limit.size(), MAX_REQUEST_LINE);
    // "A: " is 3 bytes, so this header line is exactly MAX_HEADER_LINE long.
    const std::string header_at_limit = "A: " + std::string(MAX_HEADER_LINE - 3, 'v');
    std::string headers_at_limit;
    // MAX_HEADERS lines named H0, H1 and so on, each a distinct header.
    for (std::size_t i = 0; i < MAX_HEADERS; ++i)
        headers_at_limit.append("H").append(std::to_string(i)).append(": x\r\n");
    struct Case {
        const char* name;
        std::string bytes;
        int status;  // 0: no answer at all
    };
    // Each over-the-limit case is one byte past its at-the-limit twin: "GET /a" plus the rest of
    // that line after "GET /".
    const Case cases[] = {
        {"nothing", "", 0},
        {"request line at the limit", line_at_limit + "\r\n\r\n", 200},
        {"request line over the limit", "GET /a" + line_at_limit.substr(5) + "\r\n\r\n", 414},
        {"endless request line", std::string(MAX_REQUEST_LINE * 3, 'G'), 414},
        {"empty request line", "\r\n\r\n", 400},
        {"two words", "GET /\r\n\r\n", 400},
        {"four words", "GET / x HTTP/1.0\r\n\r\n", 400},
        {"runs of blanks", "GET   /   HTTP/1.1\r\n\r\n", 200},
        {"tab in the line", "GET\t/ HTTP/1.0\r\n\r\n", 400},
        {"control byte in the target", std::string("GET /a") + '\0' + "b HTTP/1.0\r\n\r\n", 400},
        {"method not a token", "G(T / HTTP/1.0\r\n\r\n", 400},
        {"unknown method is read", "BREW / HTTP/1.0\r\n\r\n", 200},
        {"version in lower case", "GET / http/1.0\r\n\r\n", 400},
        {"version without minor", "GET / HTTP/1\r\n\r\n", 400},
        {"version 2", "GET / HTTP/2.0\r\n\r\n", 505},
        {"version 0.9 with three words", "GET / HTTP/0.9\r\n\r\n", 200},
        {"request line without its end", "GET / HTTP/1.0", 400},
        {"header block without its end", ok + "Host: x\r\n", 400},
        {"header line at the limit", ok + header_at_limit + "\r\n\r\n", 200},
        {"header line over the limit", ok + header_at_limit + "v\r\n\r\n", 431},
        {"endless header line", ok + std::string(MAX_HEADER_LINE * 3, 'h'), 431},
        {"headers at the limit", ok + headers_at_limit + "\r\n", 200},
        {"one header too many", ok + headers_at_limit + "One: more\r\n\r\n", 431},
        {"header without colon", ok + "Host\r\n\r\n", 400},
        {"header without name", ok + ": x\r\n\r\n", 400},
        {"blank before the colon", ok + "Host : x\r\n\r\n", 400},
        {"continued header line", ok + "A: x\r\n  y\r\n\r\n", 400},
    };
    for (const Case& c : cases)
        EXPECT_EQ(status_of(read(c.bytes)), c.status) << c.name;
}

TEST(HttpRequest, ReadsALongLineThatComesInOneRead) {
    const std::string line = "GET /" + std::string(20000, 'x') + " HTTP/1.0";
    // A chunk of 1 << 20 bytes delivers the whole head in one read.
    ByteReader in = reader_of(line + "\r\nA: b\r\n\r\n", 1 << 20);
    const auto read = read_request(in);
    ASSERT_EQ(status_of(read), 200);
    // The slash plus 20000 x's.
    EXPECT_EQ(std::get<Request>(read).target.size(), 20001u);
    EXPECT_EQ(std::get<Request>(read).header("a"), "b");
}

TEST(HeadEnd, FindsTheEndOfAHeadHoweverItsBytesArrive) {
    struct Case {
        std::string bytes;
        std::optional<std::size_t> end;  // just past the empty line that ends the head
    };
    const std::string line = "GET / HTTP/1.0";
    // The end counts bytes up to and including the empty line: with CRLF, 2 after the request
    // line, 9 for "Host: a\r\n" and 2 more make 13; with bare line feeds, 1 + 8 + 1 make 10.
    const Case cases[] = {
        {line + "\r\nHost: a\r\n\r\nbody", line.size() + 13},
        {line + "\nHost: a\n\nbody", line.size() + 10},
        {line + "\r\nHost: a\n\r\n", line.size() + 12},
        {line + "\nHost: a\r\n\n\r\n", line.size() + 11},
        {"\r\nGET / HTTP/1.0\r\n\r\n", 2},  // an empty request line: nothing more to read
        {"\n", 1},
        {line + "\r\nX: \r\r\n", std::nullopt},  // a line of a lone carriage return
        {line + "\r\nHost: a\r\n", std::nullopt},
        {line + "\r\n \r\n", std::nullopt},
    };
    for (const Case& c : cases) {
        // The bytes whole, then cut in two at every point, then one at a time.
        EXPECT_EQ(HeadEnd().find(c.bytes), c.end) << c.bytes;
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
            HeadEnd end;
            // The same HeadEnd first sees a prefix; if that does not end the head, it is given
            // every byte so far, as a buffer that grows between reads would be.
            const std::optional<std::size_t> early =
                end.find(std::string_view(c.bytes).substr(0, cut));
            EXPECT_EQ(early ? early : end.find(c.bytes), c.end) << c.bytes << " cut at " << cut;
        }
        HeadEnd end;
        std::optional<std::size_t> found;
        // Stops at the first length that yields an end.
        for (std::size_t n = 1; n <= c.bytes.size() && !found; ++n)
            found = end.find(std::string_view(c.bytes).substr(0, n));
        EXPECT_EQ(found, c.end) << c.bytes << " byte by byte";
    }
}

TEST(HttpRequest, ReadsTheBodyLength) {
    struct Case {
        std::string_view value;
        std::optional<std::uintmax_t> length;
    };
    // Blanks around the digits and a plus sign are allowed, and a value past the cap gives 1 << 40
    // instead of failing; a minus before nonzero digits, other bytes, or a sign with no digits
    // after it gives none.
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

}  // namespace
}  // namespace lumivane

/*
 * Parses an HTTP/1.x request head from bytes pulled through a caller-supplied source function.
 * ByteReader buffers those bytes and hands them out as lines bounded by a limit, or as runs of a
 * given length. read_request reads the request line, then header lines until an empty one, and
 * turns each failure into the status to answer. HeadEnd keeps its scan position between calls, so
 * a head arriving in pieces is searched only once. read_head replays such bytes through a
 * ByteReader, and body_length reads a Content-Length value, capping large numbers.
 */
#include "lumivane/interface/http_request.h"

#include <algorithm>
#include <cstring>

#include "lumivane/base/ascii_case.h"

namespace lumivane {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// A character that may appear in a method or a header name (RFC 9110's "tchar").
bool is_token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_token_char);
}

// The words of a request line, split at runs of blanks.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    // Stops after a fourth word, because one word past three already shows that the line has too
    // many; the rest is not split. Only spaces split words, since a tab is a control character and
    // gets the line refused anyway.
    while (at < line.size() && out.size() <= 3) {
        const std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string_view::npos)
            break;
        const std::size_t stop = std::min(line.find(' ', start), line.size());
        out.push_back(line.substr(start, stop - start));
        at = stop;
    }
    return out;
}

// The major version of "HTTP/<major>.<minor>"; -1 when the text has another form.
int major_version(std::string_view version) {
    if (!version.starts_with("HTTP/"))
        return -1;
    version.remove_prefix(5);
    const std::size_t dot = version.find('.');
    if (dot == std::string_view::npos)
        return -1;
    const std::string_view major = version.substr(0, dot);
    const std::string_view minor = version.substr(dot + 1);
    const auto digits = [](std::string_view s) {
        return !s.empty() &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(major) || !digits(minor))
        return -1;
    int value = 0;
    // Capped at 1000 so that a long run of digits cannot overflow. For example, "HTTP/99999.1"
    // gives 1000, which is still refused as 2 or more.
    for (const char c : major)
        value = std::min(value * 10 + (c - '0'), 1000);
    return value;
}

}  // namespace

bool ByteReader::fill() {
    if (ended_)
        return false;
    // Called only once the buffer is used up, so the unread bytes start again at the buffer's
    // front. After the source has reported its end, it is never called again.
    begin_ = end_ = 0;
    const std::size_t n = source_(std::span<char>(buffer_));
    if (n == 0) {
        ended_ = true;
        return false;
    }
    end_ = n;
    return true;
}

ByteReader::Line ByteReader::read_line(std::string& line, std::size_t limit) {
    line.clear();
    for (;;) {
        // If some bytes of an unfinished line came before the end, the line is cut; if none came,
        // the result is end.
        if (begin_ == end_ && !fill())
            return line.empty() ? Line::end : Line::cut;
        const char* start = buffer_.data() + begin_;
        const std::size_t available = end_ - begin_;
        const auto* feed = static_cast<const char*>(std::memchr(start, '\n', available));
        const std::size_t take = feed ? static_cast<std::size_t>(feed - start) : available;
        line.append(start, take);
        begin_ += take;
        if (feed) {
            ++begin_;
            // Only a carriage return just before the line feed is dropped. One inside the line
            // stays, and read_request refuses it as a control character.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line.size() > limit ? Line::too_long : Line::whole;
        }
        // One byte more than the limit may still be the carriage return before the line feed.
        if (line.size() > limit + 1)
            return Line::too_long;
    }
}

std::string ByteReader::read(std::size_t n) {
    std::string out;
    while (out.size() < n) {
        if (begin_ == end_ && !fill())
            break;
        const std::size_t take = std::min(n - out.size(), end_ - begin_);
        out.append(buffer_.data() + begin_, take);
        begin_ += take;
    }
    return out;
}

// The first match wins, so the later values of a repeated header are never returned.
std::string Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equal_ignoring_case(key, name))
            return value;
    }
    return "";
}

std::variant<Request, RequestError> read_request(ByteReader& in) {
    std::string line;
    switch (in.read_line(line, MAX_REQUEST_LINE)) {
        case ByteReader::Line::end:
            // Status 0 means the client closed without sending a single byte.
            return RequestError{0, ""};
        case ByteReader::Line::too_long:
            return RequestError{414, "The request line is too long."};
        case ByteReader::Line::cut:
            return RequestError{400, "The request ended inside its first line."};
        case ByteReader::Line::whole:
            break;
    }
    const bool has_control = std::any_of(line.begin(), line.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
    const std::vector<std::string_view> parts = words(line);
    // words returns four parts when the line has more than three, so this check catches extra
    // words too.
    if (has_control || parts.size() != 3 || !is_token(parts[0]))
        return RequestError{400, "The request line cannot be read."};
    const int major = major_version(parts[2]);
    if (major < 0)
        return RequestError{400, "The request's HTTP version cannot be read."};
    if (major >= 2)
        return RequestError{505, "Only HTTP/1.0 and HTTP/1.1 are spoken here."};

    Request request{std::string(parts[0]), std::string(parts[1]), std::string(parts[2]), {}};
    for (;;) {
        switch (in.read_line(line, MAX_HEADER_LINE)) {
            case ByteReader::Line::too_long:
                return RequestError{431, "A header line is too long."};
            case ByteReader::Line::end:
            case ByteReader::Line::cut:
                return RequestError{400, "The request ended inside its header."};
            case ByteReader::Line::whole:
                break;
        }
        if (line.empty())
            return request;
        // Checked before the next line is parsed, so exactly MAX_HEADERS lines pass and the one
        // after them is refused.
        if (request.headers.size() == MAX_HEADERS)
            return RequestError{431, "The request has too many header lines."};
        const std::size_t colon = line.find(':');
        // A line that begins with a blank would continue the one before it, a form that
        // HTTP/1.1 retired; a blank before the colon is a known way to smuggle headers.
        if (colon == std::string::npos || !is_token(std::string_view(line).substr(0, colon)))
            return RequestError{400, "A header line cannot be read."};
        // Blanks after the colon are skipped, but blanks at the end of the value are kept.
        std::size_t value = colon + 1;
        while (value < line.size() && is_blank(line[value]))
            ++value;
        request.headers.emplace_back(line.substr(0, colon), line.substr(value));
    }
}

std::optional<std::size_t> HeadEnd::find(std::string_view bytes) {
    // Resumes at scanned_, so bytes seen in an earlier call are not scanned again, and line_start_
    // carries an unfinished line over. For "GET / HTTP/1.1\r\n\r\n", the second line feed, at
    // index 17, ends a line of length 1 that starts with '\r', so the result is 18.
    while (scanned_ < bytes.size()) {
        const std::size_t feed = bytes.find('\n', scanned_);
        if (feed == std::string_view::npos) {
            scanned_ = bytes.size();
            break;
        }
        scanned_ = feed + 1;
        const std::size_t length = feed - line_start_;
        if (length == 0 || (length == 1 && bytes[line_start_] == '\r'))
            return scanned_;
        line_start_ = scanned_;
    }
    return std::nullopt;
}

std::variant<Request, RequestError> read_head(std::string_view bytes) {
    // The lambda consumes its own copy of bytes, so the outer bytes keeps its full size for the
    // check below.
    ByteReader in([bytes](std::span<char> buffer) mutable {
        const std::size_t n = std::min(buffer.size(), bytes.size());
        std::memcpy(buffer.data(), bytes.data(), n);
        bytes.remove_prefix(n);
        return n;
    });
    auto read = read_request(in);
    // ended() is set only when the source returns 0, and read_line then returns end or cut, so a
    // line that broke its own limit earlier keeps its 414 or 431. For example, 98304 bytes without
    // an empty line would give 400 for a head ended inside its header, and are answered with 431
    // instead.
    if (std::holds_alternative<RequestError>(read) && in.ended() && bytes.size() >= MAX_HEAD)
        return RequestError{431, "The request's head is too large."};
    return read;
}

std::optional<std::uintmax_t> body_length(std::string_view value) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!value.empty() && blank(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && blank(value.back()))
        value.remove_suffix(1);
    if (value.empty())
        return 0;
    // For example, "  +12 " gives 12, while a lone "-" or "+" has no digits left and is refused.
    const bool negative = value.front() == '-';
    if (value.front() == '-' || value.front() == '+')
        value.remove_prefix(1);
    if (value.empty())
        return std::nullopt;
    std::uintmax_t length = 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Past any body we read, a larger number makes no difference.
        length = std::min<std::uintmax_t>(length * 10 + static_cast<unsigned>(c - '0'),
                                          std::uintmax_t(1) << 40);
    }
    // A negative value is refused only when it is not zero, so "-0" gives 0 and "-5" gives none.
    if (negative && length != 0)
        return std::nullopt;
    return length;
}

}  // namespace lumivane

// Reading an HTTP/1.x request from a stream of bytes: the request line and the header block, then
// as much of the body as the handler asks for. The reader knows nothing of sockets, so any source
// of bytes will do (a connection, a string in a test or a fuzzer), and a server that reads without
// waiting finds where a head ends as its bytes arrive. What cannot be read is answered with the
// status the client should get; nothing here raises but the source itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace lumivane {

// The longest request line and header line, without their line ending, and the most header lines
// that a request may have.
inline constexpr std::size_t MAX_REQUEST_LINE = 65536;
inline constexpr std::size_t MAX_HEADER_LINE = 65536;
inline constexpr std::size_t MAX_HEADERS = 100;
// The most bytes of a whole head, line endings included: room for one line at its limit and the
// usual headers beside it.
inline constexpr std::size_t MAX_HEAD = 98304;
// The most bytes of a command's body that are read.
inline constexpr std::size_t MAX_BODY = 65536;

// Bytes from a source, buffered, read as lines or as a run of bytes.
class ByteReader {
  public:
    // Reads what has come, at most buffer.size() bytes, waiting for at least one; 0 at the end.
    using Source = std::function<std::size_t(std::span<char>)>;

    explicit ByteReader(Source source) : source_(std::move(source)) {}

    enum class Line {
        whole,     // a line feed ended it
        too_long,  // more than `limit` bytes came before a line feed; reading stopped there
        cut,       // the source ended after some bytes of the line
        end,       // the source ended before any byte of the line
    };

    // The next line into `line`, less its ending (a line feed, or a carriage return and a line
    // feed); for `too_long` and `cut`, what came of it.
    Line read_line(std::string& line, std::size_t limit);

    // The next `n` bytes, or fewer when the source ends first.
    std::string read(std::size_t n);

    // Whether the source has said that it ended.
    bool ended() const { return ended_; }

  private:
    bool fill();  // false at the end of the source

    Source source_;
    std::vector<char> buffer_ = std::vector<char>(8192);
    std::size_t begin_ = 0;  // the unread bytes are buffer_[begin_, end_)
    std::size_t end_ = 0;
    bool ended_ = false;
};

// A request as read: the method, the target as sent and the version, then the header lines in
// their order as (name, value) pairs, the value less the blanks after the colon.
struct Request {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of the first header of this name, compared without regard to ASCII case; "" when
    // there is none.
    std::string header(std::string_view name) const;
};

// A request that cannot be read: the status to answer and a short text for the error page. A
// status of 0 means the client sent nothing at all and gets no answer.
struct RequestError {
    int code;
    std::string_view message;
};

// The request line and header block of the next request. A line ending without its carriage
// return is taken too. Refused: a request line that is empty, is not three words (method, target,
// "HTTP/" major.minor) or holds a control character (400), or is too long (414); a version of 2 or
// more (505); a header line that has no name, a blank before its colon, or begins with a blank
// (400); a header line too long, or too many of them (431); a source that ends before the empty
// line that ends the header block (400).
std::variant<Request, RequestError> read_request(ByteReader& in);

// Where a request's head ends in bytes that arrive piece by piece: just past the first empty line
// (a line feed, or a carriage return and a line feed, alone) that read_request would read, which
// is the request line itself when that is empty. Looks at every byte once.
class HeadEnd {
  public:
    // `bytes` are all that came so far, those of the last call first; the position just past the
    // head, or none while it has not ended.
    std::optional<std::size_t> find(std::string_view bytes);

  private:
    std::size_t scanned_ = 0;     // bytes looked at
    std::size_t line_start_ = 0;  // where the line that has not ended yet begins
};

// read_request of the bytes that came of a head: the whole head as HeadEnd found it, or what came
// before the client ended its side or before the head reached MAX_HEAD bytes without ending. Such
// a head is refused (431) unless one of its lines broke a limit of its own first.
std::variant<Request, RequestError> read_head(std::string_view bytes);

// The number of bytes that a Content-Length value announces ("" is 0): decimal digits with an
// optional sign and blanks around them; none when it has another form or is below 0.
std::optional<std::uintmax_t> body_length(std::string_view value);

}  // namespace lumivane

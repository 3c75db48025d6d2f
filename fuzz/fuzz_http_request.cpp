// Arbitrary bytes as a request on a connection: the request line and the header block, then what
// the routes make of the target, the headers and a command's body. The bytes come in small pieces
// whose size follows from the input's length, so lines are split across reads; the end of the head
// found as they arrive must be where the reader stops. No input may crash, hang or leak.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "lumivane/base/json_text.h"
#include "lumivane/interface/http_query.h"
#include "lumivane/interface/http_request.h"
#include "lumivane/interface/http_routes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumivane;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t piece = 1 + size % 16;
    std::size_t at = 0;
    ByteReader in([&](std::span<char> buffer) {
        const std::size_t n = std::min({piece, buffer.size(), bytes.size() - at});
        std::memcpy(buffer.data(), bytes.data() + at, n);
        at += n;
        return n;
    });
    const auto read = read_request(in);

    // Where HeadEnd finds the head's end as the same pieces arrive, the head reads as the stream
    // did; where it finds none, the stream cannot be a whole request.
    HeadEnd head_end;
    std::optional<std::size_t> end;
    for (std::size_t seen = 0; !end && seen < size;) {
        seen = std::min(size, seen + piece);
        end = head_end.find(bytes.substr(0, seen));
    }
    if (end) {
        const auto head = read_head(bytes.substr(0, *end));
        if (head.index() != read.index())
            std::abort();
        if (const auto* a = std::get_if<Request>(&head)) {
            const auto& b = std::get<Request>(read);
            if (a->method != b.method || a->target != b.target || a->version != b.version ||
                a->headers != b.headers)
                std::abort();
        } else if (std::get<RequestError>(head).code != std::get<RequestError>(read).code) {
            std::abort();
        }
    } else if (std::holds_alternative<Request>(read)) {
        std::abort();
    }

    const auto* request = std::get_if<Request>(&read);
    if (!request)
        return 0;
    const Target target = split_target(request->target);
    (void)query_value(target.query, "t");
    (void)query_value(target.query, "fav");
    (void)is_thumb_id(target.path);
    (void)request->header("Host");
    const std::optional<std::uintmax_t> length = body_length(request->header("Content-Length"));
    if (!length)
        return 0;
    const std::string body = in.read(std::min<std::uintmax_t>(*length, MAX_BODY));
    try {
        if (const std::optional<Json> value = command_body(body.empty() ? "{}" : body))
            (void)line_text(*value);
    } catch (const std::runtime_error&) {
        // Nested too deeply: a request left unanswered.
    }
    return 0;
}

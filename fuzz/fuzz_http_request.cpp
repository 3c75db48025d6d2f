// Arbitrary bytes as a request on a connection: the request line and the header block, then what
// the routes make of the target, the headers and a command's body. The bytes come in small pieces
// whose size follows from the input's length, so lines are split across reads. No input may
// crash, hang or leak.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "lumivane/base/json_text.h"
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

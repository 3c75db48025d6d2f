// Arbitrary bytes as JSON from outside: decoding, the nesting limit, and both text forms of
// whatever parses. No input may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lumivane/base/json_text.h"
#include "lumivane/base/json_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumivane;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const std::optional<Json> value = parse_json_bytes(bytes)) {
        (void)file_text(*value);
        (void)line_text(*value);
        (void)truth(*value);
        const Json copy = *value;
        (void)copy;
    }
    return 0;
}

/*
 * Turns JSON bytes from outside the program into values and reads those values. json_utf8 works
 * out the encoding from a byte-order mark or from the zero bytes at the start; UTF-16 and UTF-32
 * units are assembled by unit and re-encoded as UTF-8 by append_utf8. parse_json refuses a leading
 * UTF-8 mark and text that nesting_within finds too deep before nlohmann's parser ever builds a
 * value, and parse_json_bytes chains the two. json_too_deep runs the same depth scan but leaves
 * the question of validity to Json::accept. truth and member read values without raising.
 */
#include "lumivane/base/json_value.h"

#include <cstdint>

#include "lumivane/base/utf8.h"

namespace lumivane {
namespace {

// Whether no array or object in the JSON text `text` lies deeper than `limit`. Exact for valid
// JSON; for anything else the parser has the last word.
bool nesting_within(std::string_view text, int limit) {
    int depth = 0;
    // Brackets inside strings do not count; after a backslash the next character is plain, so an
    // escaped quote does not end the string.
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // The scan fails at the first opener past the limit: with a limit of 512, the 513th
            // '[' still open returns false.
            if (++depth > limit)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::uint32_t unit(std::string_view bytes, std::size_t at, int size, bool big_endian) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        // For example, the bytes 12 34 give 0x1234 read big-endian and 0x3412 read little-endian.
        const auto byte = static_cast<std::uint8_t>(bytes[at + (big_endian ? i : size - 1 - i)]);
        value = value << 8 | byte;
    }
    return value;
}

std::optional<std::string> from_utf16(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 2) {
        char32_t c = unit(bytes, at, 2, big_endian);
        // A low surrogate that does not follow a high one is not UTF-16.
        if (c >= 0xDC00 && c <= 0xDFFF)
            return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (at + 4 > bytes.size())
                return std::nullopt;
            const char32_t low = unit(bytes, at + 2, 2, big_endian);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            // This steps over the low unit; the loop's own += 2 moves past the high one.
            at += 2;
        }
        append_utf8(out, c);
    }
    return out;
}

std::optional<std::string> from_utf32(std::string_view bytes, bool big_endian) {
    if (bytes.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
        const char32_t c = unit(bytes, at, 4, big_endian);
        // Values beyond U+10FFFF and surrogate values are no characters.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        append_utf8(out, c);
    }
    return out;
}

}  // namespace

std::optional<Json> parse_json(std::string_view text) {
    // The parser would skip a byte-order mark; in text that is already decoded it is no JSON.
    if (text.starts_with("\xEF\xBB\xBF") || !nesting_within(text, MAX_JSON_DEPTH))
        return std::nullopt;
    // With no callback and exceptions off, bad text yields a discarded value instead of raising.
    Json value = Json::parse(text, nullptr, false);  // rejects text that is not UTF-8
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

bool json_too_deep(std::string_view text) {
    // The parser's own check of the syntax keeps a stack of its own, so depth cannot hurt it.
    return !text.starts_with("\xEF\xBB\xBF") && !nesting_within(text, MAX_JSON_DEPTH) &&
           Json::accept(text);
}

std::optional<std::string> json_utf8(std::string_view bytes) {
    const auto starts = [&](std::string_view prefix) { return bytes.starts_with(prefix); };
    using namespace std::string_view_literals;
    // The UTF-32 marks are tested first, because FF FE 00 00 also begins with the UTF-16
    // little-endian mark FF FE.
    if (starts("\x00\x00\xFE\xFF"sv))
        return from_utf32(bytes.substr(4), true);
    if (starts("\xFF\xFE\x00\x00"sv))
        return from_utf32(bytes.substr(4), false);
    if (starts("\xFE\xFF"sv))
        return from_utf16(bytes.substr(2), true);
    if (starts("\xFF\xFE"sv))
        return from_utf16(bytes.substr(2), false);
    if (starts("\xEF\xBB\xBF"sv))
        return std::string(bytes.substr(3));
    // JSON text begins with an ASCII character, so the zero bytes around it tell the encoding.
    if (bytes.size() >= 4) {
        // For example, 00 7B 00 0A is UTF-16 big-endian, while 00 00 00 7B is UTF-32 big-endian.
        if (bytes[0] == 0)
            return bytes[1] != 0 ? from_utf16(bytes, true) : from_utf32(bytes, true);
        // For example, 7B 00 0A 00 is UTF-16 little-endian, while 7B 00 00 00 is UTF-32
        // little-endian.
        if (bytes[1] == 0)
            return bytes[2] != 0 || bytes[3] != 0 ? from_utf16(bytes, false)
                                                  : from_utf32(bytes, false);
    } else if (bytes.size() == 2) {
        // Two bytes can only hold one UTF-16 character, and a zero byte tells its byte order.
        if (bytes[0] == 0)
            return from_utf16(bytes, true);
        if (bytes[1] == 0)
            return from_utf16(bytes, false);
    }
    // With no zero-byte pattern the bytes are taken as UTF-8, which the parser checks later.
    return std::string(bytes);
}

std::optional<Json> parse_json_bytes(std::string_view bytes) {
    const std::optional<std::string> text = json_utf8(bytes);
    return text ? parse_json(*text) : std::nullopt;
}

bool truth(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return value.get<double>() != 0;
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        default:  // arrays, objects, binary
            return !value.empty();
    }
}

const Json& member(const Json& object, std::string_view key) {
    // The value is static so that the returned reference stays valid after the call; it holds
    // null.
    static const Json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

Json member(const Json& object, std::string_view key, Json fallback) {
    if (!object.is_object())
        return fallback;
    const auto it = object.find(key);
    return it == object.end() ? fallback : *it;
}

}  // namespace lumivane

/*
 * Decodes, checks, encodes and mends UTF-8. read_utf8 does the decoding, and valid_utf8 and
 * append_mended_utf8 walk text with it, passing ASCII bytes straight through. Each step advances
 * by read_utf8's size, at least one byte, so the walks always end.
 */
#include "lumivane/base/utf8.h"

#include <algorithm>

namespace lumivane {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

bool ascii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

}  // namespace

Utf8Char read_utf8(std::string_view text) {
    // Indexing text[0] relies on the caller's promise that `text` is not empty.
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return {lead, 1, true};
    // The sequence's length, the bits the lead byte gives, and the range of the second byte, which
    // rules out overlong forms, surrogates and values past U+10FFFF.
    std::size_t size = 0;
    char32_t code = 0;
    unsigned char low = 0x80, high = 0xBF;
    // Continuation bytes 80–BF, C0, C1 and F5–FF leave size 0, since no well-formed sequence
    // begins with them.
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        code = lead & 0x0F;
        // After E0 the second byte must be A0–BF, since E0 80 would be an overlong form; ED's
        // limit of 9F shuts out surrogates.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        code = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    }
    std::size_t good = size ? 1 : 0;  // the bytes that may still begin a well-formed sequence
    // The loop stops at the first out-of-range byte or at the end of text, leaving `good` as the
    // length of the well-formed prefix.
    for (; good && good < size && good < text.size(); ++good) {
        const auto next = static_cast<unsigned char>(text[good]);
        if (good == 1 ? next < low || next > high : next < 0x80 || next > 0xBF)
            break;
        // E2 82 AC: the lead gives 0x2, then 0x2<<6|0x02 = 0x82, then 0x82<<6|0x2C = 0x20AC.
        code = code << 6 | (next & 0x3F);
    }
    if (size && good == size)
        return {code, size, true};
    // For E0 80, the second byte is below A0, so good stays 1 and one byte is replaced; the 80 is
    // read afresh next. A truncated E2 82 at the end gives good 2, and both bytes become one
    // U+FFFD.
    return {U'\uFFFD', std::max<std::size_t>(good, 1), false};
}

bool valid_utf8(std::string_view text) {
    while (!text.empty()) {
        if (ascii(text[0])) {
            text.remove_prefix(1);
            continue;
        }
        const Utf8Char c = read_utf8(text);
        if (!c.valid)
            return false;
        text.remove_prefix(c.size);
    }
    return true;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9: 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool append_mended_utf8(std::string& out, std::string_view bytes) {
    bool valid = true;
    while (!bytes.empty()) {
        if (ascii(bytes[0])) {
            out += bytes[0];
            bytes.remove_prefix(1);
            continue;
        }
        const Utf8Char c = read_utf8(bytes);
        if (c.valid) {
            out.append(bytes.substr(0, c.size));
        } else {
            out += REPLACEMENT;
            valid = false;
        }
        bytes.remove_prefix(c.size);
    }
    return valid;
}

std::string utf8_from_latin1(std::string_view bytes) {
    std::string out;
    // Each Latin-1 byte becomes one or two UTF-8 bytes, so bytes.size() is the least the output
    // needs.
    out.reserve(bytes.size());
    for (const char c : bytes)
        append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

}  // namespace lumivane

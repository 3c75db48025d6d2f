/*
 * Splits a request target into path and query, and decodes query text. query_value walks the
 * query's name=value pairs, decoding each name with query_decode until one matches.
 */
#include "lumivane/interface/http_query.h"

#include "lumivane/base/hex_digit.h"
#include "lumivane/base/utf8.h"

namespace lumivane {

Target split_target(std::string_view target) {
    // The fragment is cut first, so a '?' or ';' inside it never counts. For example,
    // "/a;x/b;y?q#f" gives the path "/a;x/b" and the query "q".
    target = target.substr(0, target.find('#'));
    const std::size_t question = target.find('?');
    std::string_view path = target.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    const std::size_t last_segment = path.rfind('/');
    // Only the last segment's parameters are dropped; with no '/' the search starts at 0.
    const std::size_t semicolon =
        path.find(';', last_segment == std::string_view::npos ? 0 : last_segment);
    return {path.substr(0, semicolon), query};
}

std::string query_decode(std::string_view text) {
    std::string out;
    std::string escaped;  // bytes of a run without characters outside ASCII, escapes decoded
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A byte at or above 0x80 ends the current run. The run is mended and appended before the
        // raw byte, so raw bytes never mix with decoded escapes.
        if (static_cast<unsigned char>(c) >= 0x80) {
            append_mended_utf8(out, escaped);
            escaped.clear();
            append_utf8(out, static_cast<unsigned char>(c));
        } else if (c == '+') {
            escaped += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            // For example, "a%2Bb+c" decodes to "a+b c". A '%' without two hex digits after it
            // stays literal.
            escaped += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            escaped += c;
        }
    }
    append_mended_utf8(out, escaped);
    return out;
}

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        // Pairs with no '=' or an empty value are skipped, so "a=&a=1" gives "1" for a.
        if (equals == std::string_view::npos || equals + 1 == pair.size())
            continue;
        if (query_decode(pair.substr(0, equals)) == name)
            return query_decode(pair.substr(equals + 1));
    }
    return std::nullopt;
}

}  // namespace lumivane

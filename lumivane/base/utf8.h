// UTF-8, the program's one encoding for text: reading it a character at a time by Unicode's table
// of well-formed sequences (no overlong forms, no surrogates, nothing past U+10FFFF), checking it,
// writing characters in it, mending what is ill-formed, and ISO-8859-1 bytes as UTF-8. Nothing
// here fails but allocation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumivane {

// One character read from the front of UTF-8 text.
struct Utf8Char {
    char32_t code;     // U+FFFD where the bytes are ill-formed
    std::size_t size;  // the bytes it took: at least 1
    bool valid;        // false for ill-formed bytes
};

// The character at the front of `text`, which is not empty. Ill-formed bytes read as one U+FFFD
// over the longest run that begins a well-formed sequence, and at least one byte: the practice of
// Unicode's chapter 3, so that a well-formed character after them is never swallowed.
Utf8Char read_utf8(std::string_view text);

// Whether `text` is well-formed UTF-8.
bool valid_utf8(std::string_view text);

// Appends the character `c` (at most U+10FFFF, no surrogate) to `out` in UTF-8.
void append_utf8(std::string& out, char32_t c);

// Appends `bytes` to `out` as well-formed UTF-8: each ill-formed part, as read_utf8 reads it,
// becomes U+FFFD. Returns whether nothing had to be replaced.
bool append_mended_utf8(std::string& out, std::string_view bytes);

// `bytes` read as ISO-8859-1 characters, in UTF-8.
std::string utf8_from_latin1(std::string_view bytes);

}  // namespace lumivane

#include "lumivane/base/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace lumivane {
namespace {

// The shortest digits that read back to `value` (std::to_chars guarantees that), laid out as
// Python's repr lays out a float: plain notation for exponents from -4 to 15, else d.ddde+XX.
void append_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";  // JSON has no form for these, and no reader of ours would accept one
        return;
    }
    char buffer[32];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = sci.find('e');
    std::string_view mantissa = sci.substr(0, e);
    // Read within the characters written: nothing ends them in the buffer, and what follows
    // them is whatever the stack held before.
    std::string_view exponent_text = sci.substr(e + 1);
    if (exponent_text.front() == '+')
        exponent_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (const char c : mantissa)
        if (c != '.')
            digits += c;
    const int n = static_cast<int>(digits.size());
    if (exponent < -4 || exponent >= 16) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        if (magnitude < 10)
            out += '0';
        out += std::to_string(magnitude);
    } else if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else if (n <= exponent + 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
        out += '.';
        out.append(digits, static_cast<std::size_t>(exponent + 1));
    }
}

// `indent` < 0 writes the one-line form; otherwise each level is indented by `indent` blanks.
void write(std::string& out, const Json& value, int indent, int level) {
    const bool lines = indent >= 0;
    const auto newline = [&](int depth) {
        out += "\r\n";
        out.append(static_cast<std::size_t>(depth * indent), ' ');
    };
    switch (value.type()) {
        case Json::value_t::object:
        case Json::value_t::array: {
            const bool object = value.is_object();
            if (value.empty()) {
                out += object ? "{}" : "[]";
                return;
            }
            out += object ? '{' : '[';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first)
                    out += lines ? "," : ", ";
                first = false;
                if (lines)
                    newline(level + 1);
                if (object) {
                    out += Json(it.key()).dump(-1, ' ', true);
                    out += ": ";
                }
                write(out, *it, indent, level + 1);
            }
            if (lines)
                newline(level);
            out += object ? '}' : ']';
            return;
        }
        case Json::value_t::number_float:
            append_double(out, value.get<double>());
            return;
        default:  // strings, integers, booleans and null: nlohmann's own forms are ours
            out += value.dump(-1, ' ', true);
            return;
    }
}

}  // namespace

std::string file_text(const Json& value) {
    std::string out;
    write(out, value, 1, 0);
    return out;
}

std::string line_text(const Json& value) {
    std::string out;
    write(out, value, -1, 0);
    return out;
}

}  // namespace lumivane

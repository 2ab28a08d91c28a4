#include "platform/text_encoding.h"

#include <cstddef>
#include <cstdint>

namespace vosk::platform {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes one code point at text[pos]. On an ill-formed sequence returns
// false and sets length to the maximal subpart to skip (at least 1), so one
// replacement stands for each broken sequence rather than for each byte.
bool decode_one(std::string_view text, std::size_t pos, char32_t& code, std::size_t& length) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        code = lead;
        length = 1;
        return true;
    }
    std::size_t need = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
        if (lead == 0xED) high = 0x9F;  // surrogates U+D800..U+DFFF
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong below U+10000
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        length = 1;
        return false;
    }
    length = 1;
    for (std::size_t i = 0; i < need; ++i) {
        if (pos + length >= text.size()) return false;
        const unsigned char next = byte(pos + length);
        const unsigned char lo = i == 0 ? low : 0x80;
        const unsigned char hi = i == 0 ? high : 0xBF;
        if (next < lo || next > hi) return false;
        code = (code << 6) | (next & 0x3F);
        ++length;
    }
    return true;
}

void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

bool is_surrogate(std::uint32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

bool decode_utf8(std::string_view text, std::size_t pos, char32_t& code, std::size_t& length) {
    return decode_one(text, pos, code, length);
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t code = 0;
        std::size_t length = 0;
        if (!decode_one(text, pos, code, length)) return false;
        pos += length;
    }
    return true;
}

std::wstring utf8_to_wide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t code = 0;
        std::size_t length = 0;
        if (!decode_one(text, pos, code, length)) code = replacement;
        out.push_back(static_cast<wchar_t>(code));
        pos += length;
    }
    return out;
}

std::string wide_to_utf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t c = static_cast<std::uint32_t>(text[i]);
        // A UTF-16 surrogate pair stored in two elements still means one code
        // point; a lone surrogate has no UTF-8 form.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            const std::uint32_t next = static_cast<std::uint32_t>(text[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        if (is_surrogate(c) || c > 0x10FFFF) c = replacement;
        append_utf8(out, static_cast<char32_t>(c));
    }
    return out;
}

std::string sanitize_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t code = 0;
        std::size_t length = 0;
        if (decode_one(text, pos, code, length)) {
            out.append(text.substr(pos, length));
        } else {
            append_utf8(out, replacement);
        }
        pos += length;
    }
    return out;
}

}  // namespace vosk::platform

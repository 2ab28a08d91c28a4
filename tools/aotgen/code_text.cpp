/*
 * Builds generated source in one string, indenting by a block depth of four spaces a level.
 * Opening and closing lines go through line(), so whether the depth moves before or after that
 * call decides where they land. The free functions make the pieces: formatted text, literals, and
 * views that split existing text.
 */
#include "tools/aotgen/code_text.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kestle::aotgen {

void CodeText::line(std::string_view text) {
    text_.append(static_cast<std::size_t>(depth_) * 4, ' ');
    text_.append(text);
    text_ += '\n';
}

void CodeText::open(std::string_view text) {
    line(text);
    ++depth_;
}

void CodeText::close(std::string_view text) {
    // An unmatched close stays at depth 0; a negative depth would turn into a huge size in the
    // cast in line().
    if (depth_ > 0) {
        --depth_;
    }
    line(text);
}

void CodeText::middle(std::string_view text) {
    close(text);
    ++depth_;
}

void CodeText::label(std::string_view name) {
    text_.append(name);
    text_ += ":\n";
}

void CodeText::append(const CodeText& other) { append_text(other.text_); }

// Empty lines get no indent, and a last line without a newline gains one: at depth 1, "a\n\nb"
// becomes "    a\n\n    b\n".
void CodeText::append_text(std::string_view other) {
    const std::string indent(static_cast<std::size_t>(depth_) * 4, ' ');
    std::size_t start = 0;
    while (start < other.size()) {
        std::size_t end = other.find('\n', start);
        if (end == std::string::npos) {
            end = other.size();
        }
        if (end > start) {
            text_ += indent;
            text_.append(other.substr(start, end - start));
        }
        text_ += '\n';
        start = end + 1;
    }
}

std::string format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list copy;
    // The measuring pass uses up its argument list, so the writing pass needs its own.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string out;
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), pattern, args);
        out.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(args);
    return out;
}

std::string hex_literal(u32 value) { return format("0x%08Xu", value); }

std::string string_literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            // Three octal digits end the escape, so a digit after it stays separate: newline then
            // '1' gives \0121.
            out += format("\\%03o", u);
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string_view trimmed(std::string_view line) {
    const std::size_t start = line.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

// The views point into `text`, which must outlive them. A final newline adds no empty line:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

}  // namespace kestle::aotgen

#pragma once

// A growing C++ source text with indentation, for the emitters.

#include <string>
#include <string_view>
#include <vector>

#include "runtime/types.h"

namespace kestle::aotgen {

class CodeText {
public:
    void line(std::string_view text);
    // A line that opens a block; the lines after it are indented.
    void open(std::string_view text);
    // Closes the innermost block with `text` (usually "}").
    void close(std::string_view text = "}");
    // Closes a block and opens the next at the same depth ("} else {").
    void middle(std::string_view text);
    // A line at column 0, for labels.
    void label(std::string_view name);
    void blank() { text_ += '\n'; }
    void append(const CodeText& other);
    // Lines of other text, indented to this text's depth.
    void append_text(std::string_view other);

    const std::string& text() const { return text_; }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
    int depth_ = 0;
};

// printf-style formatting into a string.
[[gnu::format(printf, 1, 2)]] std::string format(const char* pattern, ...);

// A u32 literal: "0x0890C1F0u".
std::string hex_literal(u32 value);

// Text as a C++ string literal with quotes.
std::string string_literal(std::string_view text);

// A line without its leading spaces.
std::string_view trimmed(std::string_view line);

// The lines of a text, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text);

}  // namespace kestle::aotgen

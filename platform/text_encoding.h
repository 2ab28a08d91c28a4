#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vosk::platform {

// UTF-8 is the native encoding of file names, the environment and the command
// line here; "wide" text is wchar_t, one code point per element.

// True when the text is well-formed UTF-8: no overlong forms, no surrogate
// code points, nothing above U+10FFFF, no truncated or stray sequences.
bool is_valid_utf8(std::string_view text);

// The code point at text[pos] (pos < size) and the length of its sequence;
// false for an ill-formed sequence, with length the part of it to skip.
bool decode_utf8(std::string_view text, std::size_t pos, char32_t& code, std::size_t& length);

// Lenient conversions: every ill-formed sequence becomes one U+FFFD
// (per maximal ill-formed subpart), so they never fail.
std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);
std::string sanitize_utf8(std::string_view text);

}  // namespace vosk::platform

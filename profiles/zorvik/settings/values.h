#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "profiles/zorvik/settings/option_lists.h"

namespace zorvik::settings {

// Readers and writers of settings texts. All of them follow the C locale's
// rules whatever locale the process runs in, so a file written on one
// machine reads the same on every other.

// "1", "true", "on", "yes" and "0", "false", "off", "no", exactly; anything
// else fails and leaves `out` alone.
bool parse_bool(std::string_view text, bool& out);

// The whole text as a base-10 number with strtoul's rules: leading white
// space and a sign are accepted, and a minus wraps the number round to a huge
// unsigned value (so a negative text stores max). Numbers beyond 32 bits read
// as the largest 32-bit value. The result is clamped to [min, max].
bool parse_uint(std::string_view text, std::uint32_t min, std::uint32_t max, std::uint32_t& out);

// The whole text as a float with strtof's rules, clamped to [min, max].
// Not-a-number and infinities are refused like any other bad text: a clamp
// cannot give them a meaning.
bool parse_float(std::string_view text, float min, float max, float& out);

// "real" is -1 (the real equipment); otherwise a whole number up to 65535.
bool parse_look_piece(std::string_view text, std::int32_t& out);

// The boolean test of environment overrides: false only for exactly "0",
// "no", "off" and "false"; the empty value counts as true.
bool env_enabled(std::string_view value);

// The environment float rule: the leading number of the value as strtof
// reads it (the rest is ignored), or `fallback` when the value does not begin
// with a finite number, clamped to [min, max].
float env_float(std::string_view value, float fallback, float min, float max);

// Two decimals, as the C format "%.2f".
std::string format_float(float value);

// "real" for a negative piece, else the signed decimal number.
std::string format_look_piece(std::int32_t value);

template <typename E, std::size_t N>
bool parse_named(const std::array<Option<E>, N>& list, std::string_view text, E& out) {
    for (const Option<E>& option : list) {
        if (text == option.name) {
            out = option.value;
            return true;
        }
    }
    return false;
}

// A value outside the list is written as the list's first name, so a stray
// enum never produces a text that cannot be read back.
template <typename E, std::size_t N>
std::string format_named(const std::array<Option<E>, N>& list, E value) {
    static_assert(N > 0);
    for (const Option<E>& option : list) {
        if (option.value == value) return option.name;
    }
    return list.front().name;
}

}  // namespace zorvik::settings

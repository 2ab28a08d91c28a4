#include "profiles/zorvik/settings/values.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <optional>

namespace zorvik::settings {
namespace {

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// strtoul over the whole text in base 10, saturated to 32 bits. A minus on a
// non-zero number wraps it to a value far beyond 32 bits (unsigned long is 64
// bits here), which saturates like any other overlarge number.
std::optional<std::uint32_t> read_whole_uint(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t first_digit = i;
    std::uint64_t value = 0;
    bool saturated = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (saturated) continue;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        if (value > std::numeric_limits<std::uint32_t>::max()) saturated = true;
    }
    if (i == first_digit || i != text.size()) return std::nullopt;
    if (saturated || (negative && value != 0)) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

locale_t c_locale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

struct FloatReading {
    float value = 0.0f;
    std::size_t used = 0;  // characters consumed; 0 when no number was read
};

// strtof in the C locale. The copy gives the reader its terminator; text
// after an embedded NUL counts as left over.
FloatReading read_leading_float(std::string_view text) {
    const std::string copy(text);
    char* end = nullptr;
    FloatReading reading;
    reading.value = strtof_l(copy.c_str(), &end, c_locale());
    reading.used = static_cast<std::size_t>(end - copy.c_str());
    return reading;
}

// An infinity that comes from an overlarge number is an ordinary value out of
// range; one spelt "inf" or "infinity" is not a number at all.
bool spelt_non_finite(const FloatReading& reading, std::string_view text) {
    if (std::isnan(reading.value)) return true;
    if (!std::isinf(reading.value)) return false;
    for (std::size_t i = 0; i < reading.used; ++i) {
        if (text[i] == 'i' || text[i] == 'I') return true;
    }
    return false;
}

float clamp_float(float value, float min, float max) {
    if (value > max) return max;
    if (value < min) return min;
    return value;
}

}  // namespace

bool parse_bool(std::string_view text, bool& out) {
    if (text == "1" || text == "true" || text == "on" || text == "yes") {
        out = true;
        return true;
    }
    if (text == "0" || text == "false" || text == "off" || text == "no") {
        out = false;
        return true;
    }
    return false;
}

bool parse_uint(std::string_view text, std::uint32_t min, std::uint32_t max, std::uint32_t& out) {
    const std::optional<std::uint32_t> value = read_whole_uint(text);
    if (!value) return false;
    if (*value > max) {
        out = max;
    } else if (*value < min) {
        out = min;
    } else {
        out = *value;
    }
    return true;
}

bool parse_float(std::string_view text, float min, float max, float& out) {
    const FloatReading reading = read_leading_float(text);
    if (reading.used == 0 || reading.used != text.size()) return false;
    if (spelt_non_finite(reading, text)) return false;
    out = clamp_float(reading.value, min, max);
    return true;
}

bool parse_look_piece(std::string_view text, std::int32_t& out) {
    if (text == "real") {
        out = -1;
        return true;
    }
    const std::optional<std::uint32_t> value = read_whole_uint(text);
    if (!value || *value > 65535) return false;
    out = static_cast<std::int32_t>(*value);
    return true;
}

bool env_enabled(std::string_view value) {
    return !(value == "0" || value == "no" || value == "off" || value == "false");
}

float env_float(std::string_view value, float fallback, float min, float max) {
    const FloatReading reading = read_leading_float(value);
    if (reading.used == 0 || spelt_non_finite(reading, value)) return clamp_float(fallback, min, max);
    return clamp_float(reading.value, min, max);
}

std::string format_float(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (result.ec != std::errc()) return "0.00";
    return std::string(buffer, result.ptr);
}

std::string format_look_piece(std::int32_t value) {
    if (value < 0) return "real";
    return std::to_string(value);
}

}  // namespace zorvik::settings

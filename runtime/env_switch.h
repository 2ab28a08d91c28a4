#pragma once

#include <optional>
#include <string_view>

#include "runtime/types.h"

namespace kestle {

// True when the variable is present in the environment, whatever its value.
bool env_is_set(const char* name);

// An unsigned number with base detection (decimal, 0x hexadecimal, leading 0
// octal). The whole text must be the number: no sign, no spaces, no trailing
// characters, no value above `max`.
std::optional<u64> parse_unsigned(std::string_view text, u64 max = ~u64{0});

// parse_unsigned of the variable's value; nothing when unset, empty or invalid.
std::optional<u64> env_unsigned(const char* name, u64 max = ~u64{0});

}  // namespace kestle

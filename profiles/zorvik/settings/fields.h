#pragma once

// The key table: the settings vocabulary. Each record ties one settings.ini
// key to the field it reads and writes, with its text rules and, for 41 keys,
// the environment variable that forces it for one run.

#include <functional>
#include <string>
#include <vector>

#include "profiles/zorvik/settings/settings.h"

namespace zorvik::settings {

struct Field {
    const char* key = nullptr;
    const char* env = nullptr;  // the overriding variable, or null
    // Sets the field from a file value; false, with the field untouched, when
    // the value is not acceptable.
    std::function<bool(Settings&, const std::string&)> parse;
    // The field as file text.
    std::function<std::string(const Settings&)> format;
    // Sets the field from the variable's value; never fails. Empty exactly
    // when `env` is null.
    std::function<void(Settings&, const char*)> from_env;
};

// The 88 fixed records in table order, the order file values are applied in.
const std::vector<Field>& fields();

// The 88 fixed records followed by input.bind.<action> and input.pad.<action>
// for the 28 actions and input.touch_action.<element> for the 16 touch
// elements: 160 records.
const std::vector<Field>& all_fields();

}  // namespace zorvik::settings

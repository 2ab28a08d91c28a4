#pragma once

// What the life-cycle and controls tests share: a clean environment, captured
// log streams, and settings.ini in a temporary folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "profiles/zorvik/settings/fields.h"
#include "tests/profiles/zorvik/install/temp_folder.h"

namespace zorvik::settings::testing {

using install::testing::read_file;
using install::testing::TempFolder;
using install::testing::write_file;

// Catches what the code writes to one of the standard streams.
class Capture {
public:
    explicit Capture(std::ostream& stream) : stream_(stream), old_(stream.rdbuf(buffer_.rdbuf())) {}
    ~Capture() { stream_.rdbuf(old_); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::string text() const { return buffer_.str(); }

private:
    std::ostream& stream_;
    std::ostringstream buffer_;
    std::streambuf* old_;
};

// Every variable the load reads starts unset; set() changes one for the
// test; all are put back afterwards.
class Environment {
public:
    Environment() {
        std::vector<std::string> names = {"ZORVIK_PAD_TRIGGERS", "ZORVIK_OSK_TEXT"};
        for (const Field& field : all_fields()) {
            if (field.env != nullptr) names.emplace_back(field.env);
        }
        for (const std::string& name : names) remember_and_unset(name);
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    void set(const std::string& name, const std::string& value) {
        remember_and_unset(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    void remember_and_unset(const std::string& name) {
        if (!saved_.contains(name)) {
            const char* value = std::getenv(name.c_str());
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
        }
        ::unsetenv(name.c_str());
    }

    std::map<std::string, std::optional<std::string>> saved_;
};

inline std::filesystem::path ini(const TempFolder& folder) { return folder.path() / "settings.ini"; }

}  // namespace zorvik::settings::testing

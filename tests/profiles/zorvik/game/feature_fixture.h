#pragma once

// A synthetic guest image for the game features: a 32 MiB runtime whose
// memory holds a feature's expected words, and captures of the log streams.

#include <bit>
#include <cstdint>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <cstdlib>

#include "tests/support/temp_folder.h"

#include "profiles/zorvik/game/code_check.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "runtime/runtime.h"

namespace zorvik::game::testing {

inline void store_words(kestle::GuestMemory& memory, std::span<const camera::CodeWord> table) {
    for (const camera::CodeWord& row : table) memory.store32(row.address, row.expected);
}

inline void store_float(kestle::GuestMemory& memory, std::uint32_t address, float value) {
    memory.store32(address, std::bit_cast<std::uint32_t>(value));
}

inline float load_float(const kestle::GuestMemory& memory, std::uint32_t address) {
    return std::bit_cast<float>(memory.load32(address));
}

// Collects what is written to a standard stream while it lives.
class Capture {
public:
    explicit Capture(std::ostream& stream) : stream_(stream), saved_(stream.rdbuf(text_.rdbuf())) {}
    ~Capture() { stream_.rdbuf(saved_); }
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::string text() const { return text_.str(); }
    void clear() { text_.str({}); }

private:
    std::ostream& stream_;
    std::ostringstream text_;
    std::streambuf* saved_;
};

// The live settings, loaded from a data folder of the test's own.
class SettingsFolder {
public:
    SettingsFolder() { setenv("ZORVIK_DATA_DIR", folder_.path().c_str(), 1); }
    // A save still on its way would make the folder again once it is gone.
    ~SettingsFolder() { settings::wait_for_saves(); }
    SettingsFolder(const SettingsFolder&) = delete;
    SettingsFolder& operator=(const SettingsFolder&) = delete;
    settings::Settings& settings() { return settings::current(); }

private:
    vosk::testing::TempFolder folder_{"vosk-game-features"};
};

inline int count_lines(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

}  // namespace zorvik::game::testing

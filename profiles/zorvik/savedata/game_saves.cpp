/*
 * Checks save folder and file names against fixed tables and naming rules, and finds the label for
 * a folder. The functions look at the name alone and keep no state; case counts for the game's
 * folder names but not for the store's own files.
 */
#include "profiles/zorvik/savedata/game_saves.h"

#include <algorithm>
#include <system_error>

#include "platform/text_helpers.h"

namespace zorvik::savedata {
namespace {

// Paired by index with kGameSaveNames, so both need the same order and length.
constexpr std::array<std::string_view, 3> kGameSaveLabels = {"Game data", "Game data (US)", "Game data (Europe)"};
constexpr std::array<std::string_view, 5> kStoreFileNames = {"PARAM.SFO", "ICON0.PNG", "ICON1.PMF", "PIC1.PNG",
                                                              "SND0.AT3"};

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

bool is_game_save_name(std::string_view name) {
    return std::find(kGameSaveNames.begin(), kGameSaveNames.end(), name) != kGameSaveNames.end();
}

std::string save_label(std::string_view name) {
    for (std::size_t i = 0; i < kGameSaveNames.size(); ++i) {
        if (kGameSaveNames[i] == name) return std::string(kGameSaveLabels[i]);
    }
    return std::string(name);
}

bool is_safe_name_component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 4 takes the NUL into the set; without it the literal would end before
    // the NUL.
    if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return false;
    try {
        // The path is dropped; only whether the conversion throws matters.
        path_from_utf8(name);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool is_store_file_name(std::string_view name) {
    const auto same = [&](std::string_view own) {
        // Sizes are compared first, so std::equal cannot read past the end of `name`.
        return own.size() == name.size() &&
               std::equal(own.begin(), own.end(), name.begin(), [](char a, char b) { return upper(a) == upper(b); });
    };
    if (std::any_of(kStoreFileNames.begin(), kStoreFileNames.end(), same) || same(kSwitchMarkerName)) return true;
    // A temp: such a data file would be overwritten by another file's temp,
    // and a leftover temp is removed when an interrupted save is settled.
    if (name.size() < kTempSuffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - kTempSuffix.size());
    // A name that is nothing but the suffix counts too, as does "A.TMP".
    return std::equal(tail.begin(), tail.end(), kTempSuffix.begin(),
                      [](char a, char b) { return upper(a) == upper(b); });
}

}  // namespace zorvik::savedata

#pragma once

// The mods of one run: the library, where its folder and mods.ini live, the
// resolution being served and the one the current choices want. A change
// whose files would move the served archive is held back until a restart.
// Emulation thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "profiles/zorvik/mods/archive_layout.h"
#include "profiles/zorvik/mods/mod_library.h"
#include "profiles/zorvik/mods/resolution.h"

namespace zorvik::mods {

class ModSession {
public:
    struct Paths {
        std::filesystem::path mods_folder;
        std::filesystem::path choices_file;
        std::optional<std::string> disabled_by;  // the variable that switched mods off
    };
    struct Game {
        std::function<bool(const Resolution&)> can_apply_live;
        std::function<void(const Resolution&)> apply;
    };

    ModSession(const ModFormat& format, Paths paths, Game game);

    void start();
    void commit();
    void rescan();
    bool restart_pending() const { return !resolution.same_files(wanted); }

    ModLibrary library;
    Paths paths;
    Game game;
    Resolution resolution;
    Resolution wanted;
    std::string error;

private:
    Resolution resolve() const;
};

// ZORVIK_MODS_DIR when set and not empty, else the data folder's "mods";
// empty when the data folder cannot be determined.
std::filesystem::path mods_directory();

// The summary of an applied resolution on standard output; `served` is the
// layout now served, or null when the disc's archive is served as it is.
void log_resolution(const Resolution& resolution, const vrel::Layout* served, const vrel::Directory& disc,
                    const ModFormat& format, const ModLibrary* library);

// ZORVIK_TRACE_MODS is set (any value); read once.
bool trace_mods();

// The mod's name when the library knows the id, else the id.
std::string mod_display_name(const ModLibrary* library, const std::string& id);

}  // namespace zorvik::mods

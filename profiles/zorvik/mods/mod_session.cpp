/*
 * Decides which set of mod changes the running game gets. The choices and the scanned folder go
 * through resolve() and become `wanted`, while `resolution` is what was last handed to the game;
 * the two differ only while a change is held back. start() has to run first, as it fills both and
 * applies the result; commit() then follows an edit of the library's choices. The free functions
 * find the mods folder and describe a resolution on standard output.
 */
#include "profiles/zorvik/mods/mod_session.h"

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <utility>

#include "platform/folder_change.h"
#include "platform/text_helpers.h"
#include "profiles/zorvik/install/data_directory.h"
#include "profiles/zorvik/mods/mods_text.h"

namespace zorvik::mods {

ModSession::ModSession(const ModFormat& format, Paths p, Game g)
    : library(format), paths(std::move(p)), game(std::move(g)) {}

Resolution ModSession::resolve() const {
    // Mods switched off for the run give an empty resolution whatever the choices say. The library
    // is still loaded and scanned, so choices can be listed, edited and saved meanwhile.
    if (paths.disabled_by) {
        return {};
    }
    return library.resolve();
}

void ModSession::start() {
    // An import a kill cut short is finished or undone before the scan, so
    // the library never lists half a mod.
    if (!paths.mods_folder.empty()) vosk::platform::settle_folder_changes(paths.mods_folder, "[mods]");
    library.load_choices(paths.choices_file);
    library.scan(paths.mods_folder);
    // can_apply_live is not asked here: the first resolution is applied as it is, and both members
    // start out equal.
    wanted = resolve();
    resolution = wanted;
    game.apply(resolution);
}

void ModSession::commit() {
    error.clear();
    // A failed save is printed and stays in `error` for the caller, but the new choices are still
    // resolved and may take effect for this run.
    if (!library.save_choices(paths.choices_file, error)) {
        std::cerr << "[mods] " << printable(error) << "\n";
    }
    wanted = resolve();
    // This also ends a held-back change: turn a mod on that needs a restart, turn it off again,
    // and restart_pending() is false without the game being called.
    if (wanted.same_files(resolution)) {
        resolution = wanted;
        return;
    }
    // On refusal `resolution` keeps describing what the game has, and that difference is what
    // restart_pending() reports.
    if (game.can_apply_live(wanted)) {
        resolution = wanted;
        game.apply(resolution);
    }
}

void ModSession::rescan() {
    library.scan(paths.mods_folder);
    commit();
}

std::filesystem::path mods_directory() {
    std::filesystem::path from_environment = environment_path("ZORVIK_MODS_DIR");
    if (!from_environment.empty()) {
        return from_environment;
    }
    // The lookup of the data folder can throw; callers get an empty path instead, which start()
    // tests before settling folder changes.
    try {
        return install::user_data_directory() / "mods";
    } catch (const std::exception&) {
        return {};
    }
}

bool trace_mods() {
    static const bool on = std::getenv("ZORVIK_TRACE_MODS") != nullptr;
    return on;
}

std::string mod_display_name(const ModLibrary* library, const std::string& id) {
    if (library != nullptr) {
        if (const Mod* mod = library->find(id)) {
            return mod->name;
        }
    }
    return id;
}

void log_resolution(const Resolution& resolution, const vrel::Layout* served, const vrel::Directory& disc,
                    const ModFormat& format, const ModLibrary* library) {
    if (resolution.empty()) {
        std::cout << "[mods] no mod changes the game's files\n";
        std::cout.flush();
        return;
    }
    std::ostringstream out;
    out << "[mods] " << resolution.files.size() << " file(s) replaced, " << resolution.patches.size() << " patched";
    // Equal starts mean that no entry moved, so the line about the archive's size is left out.
    if (served != nullptr && served->directory.starts != disc.starts) {
        out << "; DATA.BIN grows from " << disc.archive_bytes() << " to " << served->directory.archive_bytes()
            << " bytes";
    }
    out << "\n";
    if (trace_mods()) {
        for (const auto& [entry, source] : resolution.files) {
            const std::uint64_t size = served != nullptr ? served->directory.size(entry) : 0;
            out << "[mods]   " << format.file_name(entry) << " <- " << printable_path(source.file) << " ("
                << printable(mod_display_name(library, source.mod)) << ", " << size << " bytes, the disc's "
                << disc.size(entry) << ")";
            if (served != nullptr && served->padded.count(entry) != 0) {
                out << ", padded with zeros to its blocks";
            }
            out << "\n";
        }
        for (const auto& [entry, sources] : resolution.patches) {
            for (const Resolution::Source& source : sources) {
                out << "[mods]   " << format.file_name(entry) << " patched by " << printable_path(source.file) << " ("
                    << printable(mod_display_name(library, source.mod)) << ")\n";
            }
        }
        for (const Resolution::Conflict& conflict : resolution.conflicts) {
            out << "[mods]   conflict on " << format.file_name(conflict.entry) << ":";
            if (!conflict.winner.empty()) {
                out << " " << printable(mod_display_name(library, conflict.winner)) << " wins";
            }
            if (!conflict.over.empty()) {
                out << ", over";
                for (const std::string& id : conflict.over) {
                    out << " " << printable(mod_display_name(library, id));
                }
            }
            if (!conflict.patched_by.empty()) {
                out << ", patched by";
                for (const std::string& id : conflict.patched_by) {
                    out << " " << printable(mod_display_name(library, id));
                }
            }
            out << "\n";
        }
    }
    std::cout << out.str();
    std::cout.flush();
}

}  // namespace zorvik::mods

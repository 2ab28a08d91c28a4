#pragma once

// The set-up the end-to-end runs of the program share: a work folder with a
// game folder and a data folder, and the environment of a run that touches
// nothing of the user's own, headless or in a window.

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/profiles/zorvik/install/temp_folder.h"
#include "tests/profiles/zorvik/startup/program_runner.h"

namespace zorvik::startup::testing {

using Environment = std::map<std::string, std::optional<std::string>>;

// The test X server, lavapipe with validation, targets at the PSP's own size.
inline Environment window_environment() {
    const char* display = std::getenv("DISPLAY");
    return {{"DISPLAY", std::string(display ? display : "")},
            {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"},
            {"ZORVIK_INTERNAL_SCALE", "1"}};
}

// `program` on `game` with `data` as its data folder and `home` as the home,
// so neither the user's folders nor a game or data folder named in the
// test's own environment come in; `environment` adds to that.
inline ProgramRun game_run(const std::filesystem::path& program, const std::filesystem::path& game,
                           const std::filesystem::path& data, const std::filesystem::path& home,
                           Environment environment = {}) {
    ProgramRun run;
    run.argv = {program.string(), game.string(), "--data-dir", data.string()};
    environment["HOME"] = home.string();
    environment["ZORVIK_GAME_DIR"] = std::nullopt;
    environment["ZORVIK_DATA_DIR"] = std::nullopt;
    run.environment = std::move(environment);
    return run;
}

// `elf` as the EBOOT.ELF of `game`, beside `disc` as its disc image.
inline void lay_out_game(const std::filesystem::path& game, const std::filesystem::path& elf,
                         const std::filesystem::path& disc) {
    std::filesystem::create_directories(game);
    std::filesystem::copy_file(elf, game / "EBOOT.ELF");
    std::filesystem::copy_file(disc, game / "disc.iso");
}

// How often `part` occurs in `text`, without overlaps.
inline std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A work folder of its own: game/, data/ and the home of every run.
struct GameFolders {
    install::testing::TempFolder work;
    std::filesystem::path game = work.path() / "game";
    std::filesystem::path data = work.path() / "data";

    std::filesystem::path home() const { return work.path() / "home"; }

    ProgramRun program_run(const std::filesystem::path& program, Environment environment = {}) const {
        return game_run(program, game, data, home(), std::move(environment));
    }
};

}  // namespace zorvik::startup::testing

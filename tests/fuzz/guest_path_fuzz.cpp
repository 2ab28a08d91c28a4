// Any guest path: the game folder's translation and the memory stick's
// confinement never name a place outside their root, however the path is
// spelt and whatever links the root holds.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "profiles/zorvik/hle/io/memory_stick.h"
#include "runtime/error.h"
#include "runtime/runtime.h"
#include "tests/fuzz/fuzz_input.h"

namespace fs = std::filesystem;

namespace {

bool inside(const fs::path& path, const fs::path& root) {
    const fs::path normal = path.lexically_normal();
    auto r = root.begin();
    for (auto p = normal.begin(); r != root.end(); ++p, ++r) {
        if (p == normal.end() || *p != *r) return false;
    }
    return true;
}

struct Roots {
    fs::path game;
    fs::path stick;
    kestle::Runtime runtime{0x2000000};
    Roots() {
        const fs::path base = fs::canonical(vosk::fuzz::scratch_folder());
        game = base / "game";
        stick = base / "ms0";
        fs::create_directories(game / "PSP_GAME");
        fs::create_directories(stick / "PSP" / "SAVEDATA");
        fs::create_directories(base / "outside");
        // Links that lead out of the stick, and one that stays in.
        fs::create_directory_symlink(base / "outside", stick / "PSP" / "out");
        fs::create_directory_symlink("../..", stick / "PSP" / "SAVEDATA" / "up");
        fs::create_directory_symlink("SAVEDATA", stick / "PSP" / "in");
        runtime.set_game_root(game);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Roots roots;
    const std::string guest(reinterpret_cast<const char*>(data), size);
    try {
        const fs::path translated = roots.runtime.translate_path(guest);
        if (!inside(translated, roots.runtime.game_root())) std::abort();
    } catch (const kestle::Error&) {
    }
    if (const auto host = zorvik::confined_host_path(roots.stick, guest)) {
        if (!inside(*host, roots.stick)) std::abort();
    }
    return 0;
}

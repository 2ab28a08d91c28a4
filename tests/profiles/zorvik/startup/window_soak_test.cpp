// A game that draws frame after frame in a window under the test X server:
// once warmed up, the program's memory and the driver's compiled code stay
// flat. A driver that rebuilds a shader every frame grows by hundreds of
// kilobytes a frame here.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/sanitizers.h"
#include "tests/profiles/zorvik/install/temp_folder.h"
#include "tests/profiles/zorvik/startup/game_run.h"

namespace zorvik::startup {
namespace {

namespace fs = std::filesystem;
using install::testing::TempFolder;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::run_program;

struct Memory {
    std::uint64_t resident_kb = 0;
    std::uint64_t anonymous_code_kb = 0;  // JIT output: executable mappings without a file
};

// Both figures from /proc; nothing when the process is gone.
std::optional<Memory> memory_of(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream status(base + "/status");
    std::ifstream smaps(base + "/smaps");
    if (!status || !smaps) return std::nullopt;
    Memory m;
    std::string line;
    bool resident_found = false;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            m.resident_kb = std::strtoull(line.c_str() + 6, nullptr, 10);
            resident_found = true;
        }
    }
    bool anonymous_code = false;
    while (std::getline(smaps, line)) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions;
        if (range.find('-') != std::string::npos && range.back() != ':') {
            fields >> offset >> device >> inode >> path;
            anonymous_code = permissions.find('x') != std::string::npos && path.empty();
        } else if (anonymous_code && range == "Rss:") {
            m.anonymous_code_kb += std::strtoull(permissions.c_str(), nullptr, 10);
        }
    }
    if (!resident_found) return std::nullopt;
    return m;
}

constexpr int warm_up_frames = 200;
constexpr int measured_frames = 300;
constexpr std::uint64_t growth_limit_kb = 10 * 1024;

TEST(WindowSoak, MemoryStaysFlatWhileAGameDrawsFrameAfterFrame) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server";
    // The program under test is built with the sanitizers too.
    if (vosk::testing::under_address_sanitizer) GTEST_SKIP() << "memory figures mean nothing under AddressSanitizer";
    TempFolder work;
    const fs::path game = work.path() / "game";
    testing::lay_out_game(game, FIXTURE_DRAWING_LOOP_ELF, FIXTURE_SYNTHETIC_ISO);

    ProgramRun run = testing::game_run(VOSK_PROGRAM, game, work.path() / "data", work.path() / "home",
                                       {{"DISPLAY", std::string(std::getenv("DISPLAY"))},
                                        {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"}});
    // The guest says every 100th frame; memory is read when the line arrives.
    const std::string warm = "loop: frame " + std::to_string(warm_up_frames) + "\n";
    const std::string done = "loop: frame " + std::to_string(warm_up_frames + measured_frames) + "\n";
    std::optional<Memory> before, after;
    run.watch = [&](pid_t pid, const std::string& out, const std::string& err) {
        const auto said = [&](const std::string& line) {
            return out.find(line) != std::string::npos || err.find(line) != std::string::npos;
        };
        if (!before && said(warm)) before = memory_of(pid);
        if (!after && said(done)) after = memory_of(pid);
    };
    const ProgramResult result = run_program(run);

    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    ASSERT_NE(result.out.find("\nRenderer: Vulkan on "), std::string::npos) << result.out << result.err;
    EXPECT_EQ(result.out.find("Validation"), std::string::npos) << result.out;
    EXPECT_EQ(result.err.find("Validation"), std::string::npos) << result.err;
    ASSERT_TRUE(before && after) << result.out << result.err;
    const auto growth = [](std::uint64_t from, std::uint64_t to) { return to > from ? to - from : 0; };
    EXPECT_LT(growth(before->resident_kb, after->resident_kb), growth_limit_kb)
        << "resident " << before->resident_kb << " kB after " << warm_up_frames << " frames, "
        << after->resident_kb << " kB " << measured_frames << " frames later";
    EXPECT_LT(growth(before->anonymous_code_kb, after->anonymous_code_kb), growth_limit_kb)
        << "compiled code " << before->anonymous_code_kb << " kB, then " << after->anonymous_code_kb << " kB";
}

}  // namespace
}  // namespace zorvik::startup

// The sound synthetic game run by the Vosk executable on SDL's dummy audio
// device: a SAS voice paused and resumed through "__sceSasSetPause", its
// grains output through "sceAudioOutputPanned", and the mix written to a
// WAV file. The game runs to its exit and the file holds the tone, the
// pause and the tone again.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/profiles/zorvik/install/temp_folder.h"
#include "tests/profiles/zorvik/startup/game_run.h"

namespace zorvik::startup {
namespace {

namespace fs = std::filesystem;
using install::testing::read_file;
using install::testing::TempFolder;
using testing::ProgramResult;
using testing::ProgramRun;
using testing::run_program;

constexpr std::size_t grain = 256;
constexpr std::size_t tone_frames = 2 * 20 * grain;  // before and after the pause
constexpr std::size_t pause_frames = 20 * grain;

struct Frame {
    std::int16_t left;
    std::int16_t right;
};

std::vector<Frame> wav_frames(const std::string& file) {
    std::vector<Frame> frames;
    if (file.size() < 44 || file.compare(0, 4, "RIFF") != 0 || file.compare(36, 4, "data") != 0) return frames;
    const auto u32_at = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(file[at])) | std::uint32_t(std::uint8_t(file[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(file[at + 2])) << 16 | std::uint32_t(std::uint8_t(file[at + 3])) << 24;
    };
    const std::size_t bytes = std::min<std::size_t>(u32_at(40), file.size() - 44);
    for (std::size_t at = 44; at + 4 <= 44 + bytes; at += 4) {
        const auto s16 = [&](std::size_t p) {
            return std::int16_t(std::uint16_t(std::uint8_t(file[p])) | std::uint16_t(std::uint8_t(file[p + 1])) << 8);
        };
        frames.push_back({s16(at), s16(at + 2)});
    }
    return frames;
}

TEST(SoundGame, PlaysPausesAndResumesToItsExit) {
    TempFolder work;
    const fs::path bin = work.path() / "bin";
    const fs::path game = work.path() / "game";
    const fs::path data = work.path() / "data";
    const fs::path dump = work.path() / "mix.wav";
    fs::create_directories(bin);
    fs::copy_file(VOSK_PROGRAM, bin / "Vosk");
    testing::lay_out_game(game, FIXTURE_SOUND_GAME_ELF, FIXTURE_SYNTHETIC_ISO);

    ProgramRun run = testing::game_run(bin / "Vosk", game, data, work.path() / "home",
                                       {{"SDL_AUDIO_DRIVER", "dummy"},
                                        {"ZORVIK_AUDIO_DUMP", dump.string()},
                                        {"ZORVIK_NO_AUDIO", std::nullopt},
                                        {"ZORVIK_STRICT_HLE", "1"}});
    run.close_stdout = true;
    const ProgramResult result = run_program(run);
    const std::string log = read_file(bin / "log.txt");
    EXPECT_EQ(result.exit_code, 0) << log;
    for (const char* line : {"\n[guest] sound: channel 0\n", "\n[guest] sound: init 0\n", "\n[guest] sound: pause 0\n",
                             "\n[guest] sound: paused voices 1\n", "\n[guest] sound: resume 0\n",
                             "\n[guest] sound: paused voices 0\n", "\n[guest] sound: voice 0 playing 1\n",
                             "\n[guest] sound: done 0\n", "\nRuntime stopped: guest called sceKernelExitGame\n",
                             "\nAudio: 44100 Hz stereo playback open\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << log;
    }

    // The square wave at full height: 14 frames up, 14 down, both sides
    // alike, exactly as many frames as the voice played unpaused.
    const std::vector<Frame> frames = wav_frames(read_file(dump));
    ASSERT_FALSE(frames.empty()) << log;
    std::size_t tone = 0;
    std::size_t first = frames.size();
    std::size_t last = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame f = frames[i];
        EXPECT_EQ(f.left, f.right) << i;
        if (f.left == 0) continue;
        EXPECT_TRUE(f.left == 16383 || f.left == -16384) << i << ": " << f.left;
        ++tone;
        first = std::min(first, i);
        last = i;
    }
    EXPECT_EQ(tone, tone_frames);
    // The pause: a stretch of silence inside the tone, one pause long at
    // least (a late channel may add a little more).
    std::size_t longest_gap = 0;
    for (std::size_t i = first, gap = 0; i <= last && i < frames.size(); ++i) {
        gap = frames[i].left == 0 ? gap + 1 : 0;
        longest_gap = std::max(longest_gap, gap);
    }
    EXPECT_GE(longest_gap, pause_frames);
    EXPECT_LT(longest_gap, pause_frames + 4096);
    // The first half period: 14 frames of the upper level.
    ASSERT_LT(first + 28, frames.size());
    for (std::size_t i = 0; i < 14; ++i) EXPECT_EQ(frames[first + i].left, 16383) << i;
    EXPECT_EQ(frames[first + 14].left, -16384);
}

}  // namespace
}  // namespace zorvik::startup

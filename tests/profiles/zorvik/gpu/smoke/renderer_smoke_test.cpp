// Runs renderer_smoke with the start-up switches and reads what it prints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// One run's result; status keeps -1 when the process could not be started, so a check for 0 can't
// pass by accident.
struct SmokeRun {
    int status = -1;
    std::string output;
};

// Starts the smoke program through the shell in a new data folder, waits for it and returns all it
// printed. The environment string goes in unquoted, so it may hold several assignments parted by
// spaces, which env splits: "ZORVIK_GPU_SELFTEST=fail-all ZORVIK_GPU_COMPAT=off" sets two
// variables. The arguments are split by the shell in the same way. The prepare callback is
// optional.
SmokeRun run_smoke(const std::string& environment, const std::string& arguments = "",
                   const std::function<void(const std::filesystem::path&)>& prepare = {}) {
    // Has to outlive the child, which works in this folder; pclose below waits for the exit before
    // the function returns.
    vosk::testing::TempFolder folder("renderer-smoke");
    // Files must be in place before the launch, because the program looks for a texture pack while
    // it initialises.
    if (prepare) prepare(folder.path());
    // The validation layer is named in every run so that its messages land in the output, where
    // the tests look for the word "Validation". Ending with 2>&1 merges stderr into the one pipe
    // that popen reads.
    const std::string command = "env ZORVIK_DATA_DIR='" + folder.path().string() +
                                "' VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation " + environment + " '" +
                                RENDERER_SMOKE + "' --data '" + folder.path().string() + "' " + arguments + " 2>&1";
    SmokeRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    // A line longer than 4095 characters arrives in several pieces; appending them joins it again,
    // so the size limits nothing.
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
    // This is a wait status, not a plain exit code: exit code 1 reads as 256 on Linux. Comparing
    // with 0 is still exact, since 0 means a normal exit with code 0.
    run.status = pclose(pipe);
    return run;
}

// A piece of a regular expression, hence the escaped brackets; use it with ContainsRegex, not
// HasSubstr. It continues a line after "in 12 ms" and demands a green left and a blue right pixel.
// Being a plain pointer, it needs a std::string on the other side of the plus.
const char* const passed_pixels =
    ": left 0,255,0,255 \\(want 0,255,0\\), right 0,0,255,255 \\(want 0,0,255\\)";

TEST(RendererSmoke, StartsAndDrawsTheSpritesAndWritesTheFrameBack) {
    const SmokeRun run = run_smoke("", "--draw");
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string& out = run.output;
    EXPECT_THAT(out, HasSubstr("[gpu-compat] off (Auto: on only if the start-up self-test fails or a pipeline is "
                               "refused"));
    EXPECT_THAT(out, HasSubstr("\n[render] 2 frames in flight\n"));
    EXPECT_THAT(out, ContainsRegex(std::string("\\[gpu-selftest\\] passed with the specialized fragment shader in "
                                               "[0-9]+ ms") + passed_pixels));
    // The device name must contain llvmpipe, Mesa's software rasterizer, so this test passes only
    // where Vulkan picks that driver. In a POSIX expression a dot also matches a newline, so
    // [^\n]* is what keeps the match within one line.
    EXPECT_THAT(out, ContainsRegex("\nRenderer: Vulkan on [^\n]*llvmpipe[^\n]*, target 960x544\n"));
    EXPECT_THAT(out, ContainsRegex("\\[render\\] Vulkan [0-9]+\\.[0-9]+\\.[0-9]+, driver 0x[0-9a-f]+, vendor "
                                   "0x[0-9a-f]+, device 0x[0-9a-f]+; vertex buffer 780 MiB in memory type [0-9]+ "));
    EXPECT_THAT(out, HasSubstr("smoke: status Off\n"));
    // The newline right after the space proves that the problem text is empty; without it any
    // problem would match.
    EXPECT_THAT(out, HasSubstr("smoke: problem \n"));
    EXPECT_THAT(out, ContainsRegex("\n\\[texpack\\] no texture pack folder at [^\n]*textures/TQRZ04172\n"));
    EXPECT_THAT(out, HasSubstr("smoke: texture pack status Not installed\n"));
    EXPECT_THAT(out, HasSubstr("smoke: picture 960x544, 0 pixels off by more than 1\n"));
    // Which memory type is picked depends on the driver, so cached or not and coherent or not are
    // all accepted. The stored count checked next is exact: 960 x 544 / 4 = 130560. Of these at
    // least 100000 must match, as the pattern wants six digits beginning with 1.
    EXPECT_THAT(out, ContainsRegex("\\[render\\] frame write-back in memory type [0-9]+ \\(host (un)?cached, "
                                   "(not )?coherent\\)"));
    // The blit filters edges linearly; the inside of every area matches.
    EXPECT_THAT(out, ContainsRegex("smoke: write-back stored 130560 pixels, 1[0-9]{5} match\n"));
    EXPECT_THAT(out, Not(HasSubstr("Validation")));
}

TEST(RendererSmoke, TexturePackSwitchesTakeEffectAtFrameStartsAndDropTheTextures) {
    // Only the ini file is written, neither a.png nor b.png, so the "2 textures" expected below
    // are counted from the [hashes] entries alone.
    const auto make_pack = [](const std::filesystem::path& data) {
        vosk::testing::write_test_file(data / "textures" / "TQRZ04172" / "textures.ini",
                                       "[options]\nhash = xxh64\n[hashes]\n0881234000000909cafef00d = a.png\n"
                                       "0000000000000506deadbeef = b.png\n");
    };
    const SmokeRun run = run_smoke("ZORVIK_TRACE_TEXTURE_PACK=1", "--texture-pack", make_pack);
    EXPECT_EQ(run.status, 0) << run.output;
    // Matches the line printed each time the pack is opened. It ends in a newline, so whatever is
    // appended must begin on the following line.
    const std::string opened = "\\[texpack\\] 2 textures from [^\n]*textures/TQRZ04172\n";
    // Exactly two lines of any content may stand between the opening and the status. That "Off" is
    // the GPU compatibility status, not the texture pack's, which is on here.
    EXPECT_THAT(run.output,
                ContainsRegex(opened + "[^\n]*\n[^\n]*\nsmoke: status Off\n"));  // at initialisation
    EXPECT_THAT(run.output, HasSubstr("smoke: texture pack at start: 2 textures, 0 on the GPU (0 MB)\n"
                                      "smoke: texture pack reload asked: Loading\n"));
    // A single expression over consecutive lines, so it fixes their order as well as their text:
    // reload, hold, release, off. The pack line must come twice, once for the reload and once
    // after the release. Any new output between these steps has to be added here.
    EXPECT_THAT(run.output, ContainsRegex(opened +
                                          "\\[texpack\\] frame 0: 0 draws replaced in 60 frames, 0 images on the "
                                          "GPU \\(0 MB\\)\n"
                                          "smoke: after the reload 0 textures, 0 interface copies\n"
                                          "smoke: texture pack after the reload: 2 textures, 0 on the GPU \\(0 MB\\)\n"
                                          "smoke: held yes\n"
                                          "smoke: texture pack held: Updating\n"
                                          "smoke: texture pack released: Loading\n" +
                                          opened +
                                          "smoke: texture pack reopened: 2 textures, 0 on the GPU \\(0 MB\\)\n"
                                          "smoke: texture pack off: Off\n"));
    EXPECT_THAT(run.output, Not(HasSubstr("Validation")));
}

TEST(RendererSmoke, TheInterfaceBackendStartsOnTheSwapchain) {
    const SmokeRun run = run_smoke("", "--interface");
    EXPECT_EQ(run.status, 0) << run.output;
    // The first attempt runs without an ImGui context and has to fail with a message instead of
    // ending the program; the next line shows that a later attempt still succeeds.
    EXPECT_THAT(run.output, HasSubstr("smoke: interface without a context: ImGui_ImplVulkan_Init failed: no ImGui "
                                      "context\nsmoke: interface ready\n"));
    // The number of swapchain images is up to the driver, so one to nine is accepted; 0 or 10
    // would not match.
    EXPECT_THAT(run.output,
                ContainsRegex("smoke: after remaking the swapchain [1-9] interface framebuffers, one per view\n"));
    EXPECT_THAT(run.output, Not(HasSubstr("Validation")));
}

// A missing folder is no reason to fail: the exit status stays 0. The status names the folder
// because it was chosen; when the default folder is missing, the text is "Not installed".
TEST(RendererSmoke, AChosenPackFolderThatIsMissingIsNamed) {
    const SmokeRun run = run_smoke("ZORVIK_TEXTURE_PACK=/nonexistent/vosk-pack");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("smoke: texture pack status Folder missing: /nonexistent/vosk-pack\n"));
}

// One start-up configuration with what it must and must not print. The name becomes part of the
// test's name, so it must be unique and made of letters and digits. Each expression is searched
// for in the whole output on its own, so the order of the lines is not checked.
struct SelfTestCase {
    const char* name;
    const char* environment;
    std::vector<std::string> lines;    // regular expressions, each found
    std::vector<std::string> absent;   // plain texts never printed
};

class RendererSelfTest : public ::testing::TestWithParam<SelfTestCase> {};

// Even a self-test that fails with both shaders must leave the exit status at 0; the failure shows
// in the printed texts only.
TEST_P(RendererSelfTest, PrintsTheOutcomeAndKeepsTheProblem) {
    const SmokeRun run = run_smoke(GetParam().environment);
    EXPECT_EQ(run.status, 0) << run.output;
    for (const std::string& line : GetParam().lines) EXPECT_THAT(run.output, ContainsRegex(line));
    for (const std::string& text : GetParam().absent) EXPECT_THAT(run.output, Not(HasSubstr(text)));
    EXPECT_THAT(run.output, Not(HasSubstr("Validation")));
}

// Left open on purpose: each case appends its value with the closing bracket, so "fail\\)" can't
// match a run with "fail-all".
const std::string failed_on_purpose = "; failed on purpose \\(ZORVIK_GPU_SELFTEST=";
// Also left open, inside "(left ". Hence the two closing brackets after fail-all below: the first
// ends the "(ZORVIK_GPU_SELFTEST=" part, the second this one.
const std::string problem = "smoke: problem The GPU drew Project Vosk's start-up test picture wrong \\(left ";
const std::string hint = " Video > GPU compatibility On also leaves out robust buffer access, from the next start.";

// Follows the fallback from the specialized to the plain shader. With "fail" only the first is
// made to fail: compatibility mode turns on, the plain shader passes and no problem is kept. With
// "fail-all" both fail and the problem stays, with the hint unless compatibility was set to off.
// With compatibility on from the start only the plain shader's pass is expected. Case matters in
// the texts: "failed" is the first shader, "FAILED" the plain one, which is why the first case
// bans the capitals.
INSTANTIATE_TEST_SUITE_P(
    Switches, RendererSelfTest,
    ::testing::Values(
        SelfTestCase{"Fail", "ZORVIK_GPU_SELFTEST=fail",
                     {"\\[gpu-selftest\\] failed with the specialized fragment shader: left [^\n]*" + failed_on_purpose +
                          "fail\\)\n",
                      "\\[gpu-compat\\] on \\(Auto: the start-up self-test drew wrong\\): no specialization constants, "
                      "pipeline cache, background pipelines, skipped loads or GPU timestamps; 1 frame in flight; robust "
                      "buffer access as the device was made \\((on|off)\\)\n",
                      std::string("\\[gpu-selftest\\] passed with the plain fragment shader in [0-9]+ ms") +
                          passed_pixels + "\n",
                      "smoke: status On \\(Auto: the start-up self-test drew wrong\\)\n", "smoke: problem \n",
                      "smoke: pipeline cache off\n"},
                     {"FAILED"}},
        SelfTestCase{"FailAll", "ZORVIK_GPU_SELFTEST=fail-all",
                     {"\\[gpu-selftest\\] FAILED with the plain fragment shader in [0-9]+ ms: left [^\n]*" +
                          failed_on_purpose + "fail-all\\)\n",
                      problem + "[^\n]*fail-all\\)\\), so the game's picture may be missing or wrong\\." + hint + "\n"},
                     {}},
        SelfTestCase{"FailAllCompatOff", "ZORVIK_GPU_SELFTEST=fail-all ZORVIK_GPU_COMPAT=off",
                     {"\\[gpu-compat\\] off \\(the Video setting or ZORVIK_GPU_COMPAT\\)\n",
                      "\\[gpu-selftest\\] failed with the specialized fragment shader: ",
                      "\\[gpu-selftest\\] FAILED with the plain fragment shader",
                      problem + "[^\n]*fail-all\\)\\), so the game's picture may be missing or wrong\\.\n",
                      "smoke: status Off \\(plain shader after a failure\\)\n"},
                     {"also leaves out robust buffer access"}},
        SelfTestCase{"CompatOn", "ZORVIK_GPU_COMPAT=on",
                     {"\\[gpu-compat\\] on \\(ZORVIK_GPU_COMPAT\\): no specialization constants, robust buffer "
                      "access, pipeline cache, background pipelines, skipped loads or GPU timestamps; one frame in "
                      "flight\n",
                      "\\[render\\] robust buffer access off\n", "\\[render\\] 1 frame in flight\n",
                      "\\[render\\] pipeline cache off \\(GPU compatibility mode\\)\n",
                      "\\[perf\\] no GPU time: GPU compatibility mode\n",
                      std::string("\\[gpu-selftest\\] passed with the plain fragment shader in [0-9]+ ms") +
                          passed_pixels,
                      "smoke: status On \\(ZORVIK_GPU_COMPAT\\)\n", "smoke: pipeline cache off\n"},
                     {}}),
    [](const ::testing::TestParamInfo<SelfTestCase>& info) { return std::string(info.param.name); });

}  // namespace

/*
 * Checks when follow_tesk_gather_hook takes a jump that a patch wrote over a guest instruction,
 * and when it leaves the original instruction alone. The helper follow() stores the instruction
 * and its delay slot in guest memory and calls the hook; the tests then look at the result, pc and
 * registers. At one site the hook also installs the overlay lying in the slot before it jumps,
 * depending on the file number and on a stack word. Tests of that part must load the library and
 * place the image first.
 */
#include "profiles/zorvik/hle/overlays/tesk_gather_hook.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/thread_identity.h"
#include "tests/profiles/zorvik/hle/overlays/overlay_test_support.h"

namespace zorvik::testing {
namespace {

constexpr u32 site_plain = 0x0884E158;
constexpr u32 site_prepare = 0x0884E730;
constexpr u32 site_unit26 = 0x0886CFE8;
constexpr u32 site_call = 0x09AAA0F8;
constexpr u32 file_number = 0x08A35890;
constexpr u32 stack = 0x09F00000;
// Encodes addiu t0, zero, 7. As a delay slot it leaves 7 in t0, which shows whether the slot was
// executed.
constexpr u32 addiu_t0_7 = 0x24080007;

// MIPS J: opcode 2 in the top six bits and the word address in the low 26, so j(0x08A36000) is
// 0x0A28D800. The target's top four bits are lost and come from the jump's own region, which is
// the same for the addresses used here.
constexpr u32 j(u32 target) { return 0x08000000 | ((target >> 2) & 0x03FFFFFF); }
// The same layout with opcode 3, which also writes the return address to ra.
constexpr u32 jal(u32 target) { return 0x0C000000 | ((target >> 2) & 0x03FFFFFF); }

class TeskHookTest : public OverlayTest {
protected:
    void SetUp() override {
        OverlayTest::SetUp();
        // The prepare site looks at the word at sp + 4, so sp must point into guest memory.
        runtime.cpu().gpr[sp] = stack;
    }

    // The hook at site over the live word and its delay slot.
    bool follow(u32 site, u32 word, u32 delay) {
        runtime.memory().store32(site, word);
        runtime.memory().store32(site + 4, delay);
        kestle::GuestMemory::AotFastView view = runtime.memory().aot_fast_view();
        return follow_tesk_gather_hook(runtime, runtime.cpu(), view, site);
    }

    void load_fixture_library() {
        // The library must lie in the folder before install_overlay_support looks for it. The line
        // that call prints is captured and dropped, so it stays out of the output the tests
        // compare.
        add_library("overlay_fixture_task", "fixture.so");
        ::testing::internal::CaptureStdout();
        install_overlay_support(runtime);
        (void)::testing::internal::GetCapturedStdout();
    }
};

TEST_F(TeskHookTest, FollowsOnlyTheLivePatchJumps) {
    struct Case {
        u32 site;
        u32 word;
        u32 delay;
        bool followed;
        u32 pc_after;
    };
    // Away from the call site, a target is accepted from 0x08A35910 up to but not including
    // 0x08A40000. The table tries the first and last words inside, and the nearest word outside on
    // each side.
    const Case cases[] = {
        // The unpatched game's own instructions.
        {site_plain, 0x27BDFFF0, addiu_t0_7, false, 0},
        {site_unit26, 0x0C2212A0, addiu_t0_7, false, 0},
        // Jumps into the patch area, to both of its ends.
        {site_plain, j(0x08A3FFFC), addiu_t0_7, true, 0x08A3FFFC},
        {site_unit26, j(0x08A35910), addiu_t0_7, true, 0x08A35910},
        // Just outside it.
        {site_plain, j(0x08A40000), addiu_t0_7, false, 0},
        {site_plain, j(0x08A3590C), addiu_t0_7, false, 0},
        // The overlay's call site: a call with an empty delay slot goes
        // wherever it leads; a J is tested as anywhere else.
        {site_call, jal(0x08900000), 0, true, 0x08900000},
        {site_call, jal(0x08A35910), addiu_t0_7, false, 0},
        {site_call, j(0x08A36000), addiu_t0_7, true, 0x08A36000},
        {site_call, j(0x08900000), 0, false, 0},
    };
    for (const Case& c : cases) {
        AllegrexContext& ctx = runtime.cpu();
        // Marker values: if the hook declines, pc, t0 and ra must all still hold them, so a jump
        // that was only half carried out is noticed.
        ctx.pc = 0x12345678;
        ctx.gpr[t0] = 0;
        ctx.gpr[ra] = 0x0BADBAD0;
        const std::string what = kestle::hex32(c.site) + " " + kestle::hex32(c.word);
        EXPECT_EQ(follow(c.site, c.word, c.delay), c.followed) << what;
        if (c.followed) {
            EXPECT_EQ(ctx.pc, c.pc_after) << what;
            // The delay slot ran with the jump; a call also links.
            EXPECT_EQ(ctx.gpr[t0], c.delay == addiu_t0_7 ? 7u : 0u) << what;
            // Opcode 3 is the call. It links past its delay slot: from 0x09AAA0F8 the return
            // address is 0x09AAA100.
            EXPECT_EQ(ctx.gpr[ra], (c.word >> 26) == 3 ? c.site + 8 : 0x0BADBAD0u) << what;
        } else {
            EXPECT_EQ(ctx.pc, 0x12345678u) << what;
            EXPECT_EQ(ctx.gpr[t0], 0u) << what;
            EXPECT_EQ(ctx.gpr[ra], 0x0BADBAD0u) << what;
        }
    }
}

TEST_F(TeskHookTest, AtThePrepareSiteTheOverlayIsInstalledBeforeTheJump) {
    load_fixture_library();
    place(image("fixture_task", 0x11));
    runtime.memory().store32(file_number, 46);
    ::testing::internal::CaptureStdout();
    // The expected text fixes the order: the installation is reported first, then the prepared
    // line with the number read from file_number.
    EXPECT_TRUE(follow(site_prepare, j(0x08A36000), addiu_t0_7));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[overlay] installed fixture_task (2 KiB) at 0x09A5A580\n"
              "[tesk] prepared AOT overlay before runtime patches, file 46\n");
    EXPECT_EQ(runtime.cpu().pc, 0x08A36000u);
    EXPECT_TRUE(runtime.has_function(function_f));

    // The patch now rewrites the module's code; its header stays, and so does
    // the installation, without another word.
    runtime.memory().store32(function_f, 0);
    // On a repeat visit the jump is still followed. The silence shows that the prepared line goes
    // with a new installation, not with each pass through the site.
    for (const u32 file : {50u, 51u, 53u}) {
        runtime.memory().store32(file_number, file);
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(follow(site_prepare, j(0x08A36000), addiu_t0_7));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << file;
    }
    EXPECT_TRUE(runtime.has_function(function_f));
}

TEST_F(TeskHookTest, ThePreparationOnlyHappensForTheRewrittenFiles) {
    load_fixture_library();
    place(image("fixture_task", 0x11));
    ::testing::internal::CaptureStdout();
    // Another site, a caller the patch leaves alone, a file it does not rewrite.
    runtime.memory().store32(file_number, 46);
    // Each of the three calls spoils one condition and keeps the others: first the site, then the
    // word at sp + 4, then the file number. The jump itself is followed every time.
    EXPECT_TRUE(follow(site_plain, j(0x08A36000), 0));
    runtime.memory().store32(stack + 4, 0x00020000);
    EXPECT_TRUE(follow(site_prepare, j(0x08A36000), 0));
    // Put back to 0, so that the file number alone is what prevents the preparation in the last
    // call.
    runtime.memory().store32(stack + 4, 0);
    runtime.memory().store32(file_number, 47);
    EXPECT_TRUE(follow(site_prepare, j(0x08A36000), 0));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(runtime.has_function(function_f));
    EXPECT_EQ(runtime.cpu().pc, 0x08A36000u);
}

TEST_F(TeskHookTest, NoPreparedLineWithoutALibraryForTheImage) {
    load_fixture_library();
    // The slot holds a module for which no library was loaded. The hook reports that on stderr,
    // prints no prepared line and still takes the jump, since the patch has to run either way.
    place(image("lost_task", 0x66));
    runtime.memory().store32(file_number, 53);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(follow(site_prepare, j(0x08A36000), 0));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::StartsWith("[overlay] no recompiled corpus for lost_task loaded at 0x09A5A580\n"));
    EXPECT_EQ(runtime.cpu().pc, 0x08A36000u);
}

}  // namespace
}  // namespace zorvik::testing

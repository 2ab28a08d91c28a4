// The library the overlay template makes of a module: its info record, its
// registration and its unit entry, against the module's bytes and the
// interpreter running the same code.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "runtime/interpreter.h"
#include "runtime/thread_identity.h"
#include "tests/overlays/cont_task_fixture.h"
#include "tests/runtime/runtime_internals.h"

namespace overlays_testing {
namespace {

using kestle::hex32;
using kestle::Runtime;

class OverlayLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = load_library();
        ASSERT_NE(library.info, nullptr);
        ASSERT_NE(library.register_overlay, nullptr);
        image = module_image();
        ASSERT_EQ(image.size(), 0xB00u);
    }

    Library library;
    std::vector<u8> image;
};

TEST_F(OverlayLibraryTest, InfoRecordDescribesTheModuleItWasMadeFrom) {
    const zorvik::OverlayInfo* info = library.info();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(library.info(), info);
    EXPECT_EQ(info->version, 1u);
    EXPECT_EQ(info->guest_base, 0x09A5A580u);
    EXPECT_EQ(info->image_size, 0xB00u);
    EXPECT_EQ(info->code_size, 0x81Cu);
    EXPECT_STREQ(info->module_name, "cont_task");

    // FNV-1a 64 over the header and the code of the image file, and not a
    // byte more: the data after the code is not part of it.
    u64 hash = 0xcbf29ce484222325ull;
    for (u32 i = 0; i < 0x40 + 0x81C; ++i) {
        hash ^= image[i];
        hash *= 0x100000001b3ull;
    }
    EXPECT_EQ(info->code_hash, hash);
    u64 with_data = hash;
    with_data ^= image[0x40 + 0x81C];
    with_data *= 0x100000001b3ull;
    EXPECT_NE(info->code_hash, with_data);
}

TEST_F(OverlayLibraryTest, RegistersEveryCodeWordAgainAfterTheRegionWasTaken) {
    Runtime rt(0x2000000);
    for (int install = 0; install < 3; ++install) {
        library.register_overlay(&rt);
        EXPECT_EQ(rt.function_count(), code_words) << install;
        kestle::RuntimeInspector inspect(rt);
        for (u32 a = code_start; a < code_end; a += 4) {
            ASSERT_EQ(inspect.entry_name(a), "recomp_unit_ardwick_unit_0000") << hex32(a);
        }
        EXPECT_FALSE(rt.has_function(base));
        EXPECT_FALSE(rt.has_function(code_start - 4));
        EXPECT_FALSE(rt.has_function(code_end));
        EXPECT_EQ(inspect.unit_size(), 0u);
        // Every word runs the one unit wrapper.
        EXPECT_EQ(rt.function_at(last_word), rt.function_at(code_start));
        // Another module takes the region; the next installation starts from nothing.
        if (install == 1) {
            rt.unregister_functions(base, base + 0xB00);
            EXPECT_EQ(rt.function_count(), 0u);
        }
    }
}

struct EntryCase {
    const char* what;
    u32 pc;
    std::function<void(kestle::AllegrexContext&)> before;
    u32 expected_pc;
    std::string stop_reason;
    std::function<void(const kestle::AllegrexContext&)> after;
};

TEST_F(OverlayLibraryTest, UnitEntryFindsItsSlotOrSaysWhyNot) {
    const std::string invalid = ": invalid internal function entry";
    const std::vector<EntryCase> cases = {
        {"between two words", code_start + 2, nullptr, code_start + 2,
         "Unsupported Allegrex instruction 0x00000000 at 0x09A5A5C2" + invalid, nullptr},
        {"the first address after the code", code_end, nullptr, code_end,
         "Unsupported Allegrex instruction 0x00000000 at 0x09A5ADDC" + invalid, nullptr},
        {"the header", base, nullptr, base, "Unsupported Allegrex instruction 0x00000000 at 0x09A5A580" + invalid,
         nullptr},
        {"the last word runs and falls off the end", last_word, [](kestle::AllegrexContext& c) { c.gpr[v0] = 1; },
         code_end, "", [](const kestle::AllegrexContext& c) { EXPECT_EQ(c.gpr[v0], 8u); }},
        // 2048 jumps through a register back into the unit: the call ends at
        // the last one's target, with the loop body run once per jump.
        {"a register-jump loop", spin, [](kestle::AllegrexContext& c) { c.gpr[t0] = 0; }, spin, "",
         [](const kestle::AllegrexContext& c) { EXPECT_EQ(c.gpr[t0], 2048u); }},
    };
    for (const EntryCase& test : cases) {
        SCOPED_TRACE(test.what);
        Runtime rt(0x2000000);
        place_module(rt, image);
        library.register_overlay(&rt);
        kestle::AllegrexContext& ctx = rt.cpu();
        ctx.pc = test.pc;
        if (test.before) test.before(ctx);
        // The wrapper registered for the first word, called as the dispatcher
        // calls whatever it found for pc.
        rt.function_at(code_start)(rt, ctx);
        EXPECT_EQ(ctx.pc, test.expected_pc);
        EXPECT_EQ(rt.stop_reason(), test.stop_reason);
        if (test.after) test.after(ctx);
    }
}

TEST_F(OverlayLibraryTest, TheDispatcherReentersALoopThatEndedAtTheJumpLimit) {
    Runtime rt(0x2000000);
    place_module(rt, image);
    library.register_overlay(&rt);
    rt.cpu().gpr[t0] = 0;
    rt.run(spin, 3);
    EXPECT_EQ(rt.cpu().pc, spin);
    EXPECT_EQ(rt.cpu().gpr[t0], 3u * 2048);
}

TEST_F(OverlayLibraryTest, TranslatedCodeComputesWhatTheInterpreterComputes) {
    Runtime translated(0x2000000);
    Runtime interpreted(0x2000000);
    place_module(translated, image);
    place_module(interpreted, image);
    library.register_overlay(&translated);
    translated.cpu().gpr[ra] = 0x1234;
    interpreted.cpu().gpr[ra] = 0x1234;

    kestle::set_interpreter_fallback_enabled(false);
    const u64 before = kestle::interpreter_stats().instructions;
    translated.run(code_start, 1000);
    EXPECT_EQ(kestle::interpreter_stats().instructions, before);
    kestle::set_interpreter_fallback_enabled(true);
    interpreted.run(code_start, 1000);
    EXPECT_GT(kestle::interpreter_stats().instructions, before);

    EXPECT_EQ(translated.stop_reason(), "guest exited");
    EXPECT_EQ(interpreted.stop_reason(), "guest exited");
    EXPECT_EQ(translated.cpu().gpr[17], 55u);  // s1: the sum of 1 to 10
    EXPECT_EQ(translated.memory().load32(counter), 55u * 3 + 1 + 1000);
    EXPECT_EQ(std::memcmp(&translated.cpu(), &interpreted.cpu(), sizeof(kestle::AllegrexContext)), 0);
    for (u32 a = base; a < base + 0xB00; a += 4) {
        ASSERT_EQ(translated.memory().load32(a), interpreted.memory().load32(a)) << hex32(a);
    }
}

}  // namespace
}  // namespace overlays_testing

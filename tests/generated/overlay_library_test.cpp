// An overlay library translated from a fixture module: its info record
// describes the module's bytes, its registration covers every code word of
// its two units under the library's unit names, and its code runs as the
// interpreter runs the same module.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "generated/overlay_library.h"
#include "runtime/executable_image.h"
#include "runtime/interpreter.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"
#include "tests/runtime/runtime_internals.h"

namespace kestle {
namespace {

constexpr u32 kBase = 0x09A5A580;
constexpr u32 kCodeStart = kBase + 0x40;
constexpr u32 kGuestExit = 0x08800000;

void guest_exit(Runtime& rt, AllegrexContext&) { rt.stop("guest exited"); }

// The module's bytes in guest memory, as the game's loader leaves them.
void place_module(Runtime& rt) {
    Elf32Image::from_file(OVERLAY_ELF).load_into(rt.memory(), 0);
    rt.register_function(kGuestExit, guest_exit, "guest_exit");
    rt.cpu().eat_vfpu_prefixes();
}

class OverlayLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        handle_ = dlopen(OVERLAY_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        info_ = reinterpret_cast<zorvik::OverlayInfoExport>(dlsym(handle_, "zorvik_overlay_info"));
        register_ = reinterpret_cast<zorvik::RegisterOverlayExport>(dlsym(handle_, "zorvik_register_overlay"));
        ASSERT_NE(info_, nullptr);
        ASSERT_NE(register_, nullptr);
    }
    // The program never unloads a library; neither does this test.

    void* handle_ = nullptr;
    zorvik::OverlayInfoExport info_ = nullptr;
    zorvik::RegisterOverlayExport register_ = nullptr;
};

TEST_F(OverlayLibraryTest, InfoRecordDescribesTheModuleBytes) {
    Runtime rt(0x2000000);
    place_module(rt);
    const GuestMemory& memory = rt.memory();
    const zorvik::OverlayInfo* info = info_();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info_(), info);
    EXPECT_EQ(info->version, 1u);
    EXPECT_EQ(info->guest_base, kBase);
    EXPECT_STREQ(info->module_name, "cont_task");
    const u32 size_a = memory.load32(kBase + 12);
    const u32 size_b = memory.load32(kBase + 16);
    EXPECT_EQ(info->code_size, size_a);
    EXPECT_EQ(info->image_size, size_a + size_b + 0x40);
    EXPECT_GT(info->code_size, 0x4000u);  // two units

    // FNV-1a over the header and the code, computed here byte by byte.
    u64 hash = 0xcbf29ce484222325ull;
    for (u32 a = kBase; a < kBase + 0x40 + info->code_size; ++a) {
        hash ^= memory.load8(a);
        hash *= 0x100000001b3ull;
    }
    EXPECT_EQ(info->code_hash, hash);

    // Record layout shared with the program's loader.
    const auto* raw = reinterpret_cast<const u8*>(info);
    u32 version = 0;
    u64 code_hash = 0;
    std::memcpy(&version, raw, 4);
    std::memcpy(&code_hash, raw + 16, 8);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(code_hash, hash);
}

TEST_F(OverlayLibraryTest, RegistersEveryCodeWordUnderItsUnitName) {
    Runtime rt(0x2000000);
    const zorvik::OverlayInfo* info = info_();
    const u32 code_end = kCodeStart + info->code_size;
    for (int install = 0; install < 2; ++install) {
        register_(&rt);
        RuntimeInspector inspect(rt);
        for (u32 a = kCodeStart; a < code_end; a += 4) {
            const std::string expected = a < kCodeStart + 0x4000 ? "recomp_unit_ardwick_fixture_unit_0000"
                                                                 : "recomp_unit_ardwick_fixture_unit_0001";
            ASSERT_EQ(inspect.entry_name(a), expected) << hex32(a);
        }
        EXPECT_FALSE(rt.has_function(kBase));
        EXPECT_FALSE(rt.has_function(kBase + 0x3C));
        EXPECT_FALSE(rt.has_function(code_end));
        // Only words: no unit of the runtime's unit table.
        EXPECT_EQ(inspect.unit_size(), 0u);
        EXPECT_EQ(rt.function_count(), (code_end - kCodeStart) / 4);
    }
}

TEST_F(OverlayLibraryTest, TranslatedCodeMatchesTheInterpreter) {
    Runtime translated(0x2000000);
    Runtime interpreted(0x2000000);
    place_module(translated);
    place_module(interpreted);
    register_(&translated);

    set_interpreter_fallback_enabled(false);
    const u64 before = interpreter_stats().instructions;
    translated.run(kCodeStart, 1000);
    EXPECT_EQ(interpreter_stats().instructions, before);
    set_interpreter_fallback_enabled(true);
    interpreted.run(kCodeStart, 1000);

    EXPECT_EQ(translated.stop_reason(), "guest exited");
    EXPECT_EQ(interpreted.stop_reason(), "guest exited");
    EXPECT_EQ(translated.cpu().gpr[17], 55u);              // local_sum(10)
    EXPECT_EQ(translated.cpu().gpr[18], 55u * 3 + 1 + 1000);  // far_function, then the data word
    EXPECT_EQ(std::memcmp(&translated.cpu(), &interpreted.cpu(), sizeof(AllegrexContext)), 0);

    // A bad entry inside the module's code range.
    translated.cpu().pc = kCodeStart + 2;
    translated.function_at(kCodeStart)(translated, translated.cpu());
    EXPECT_EQ(translated.stop_reason(), "Unsupported Allegrex instruction 0x00000000 at " + hex32(kCodeStart + 2) +
                                            ": invalid internal function entry");
}

}  // namespace
}  // namespace kestle

// The whole road with a library the translator made of an overlay module:
// loaded from the overlay folder, installed when guest code reaches the
// slot, run, and dropped when the game puts other bytes there.

#include <gtest/gtest.h>

#include "runtime/executable_image.h"
#include "tests/profiles/zorvik/hle/overlays/overlay_test_support.h"
#include "tests/runtime/runtime_internals.h"

namespace zorvik::testing {
namespace {

constexpr u32 module_code = 0x09A5A5C0;
constexpr u32 data_word = 0x08A10000;

using TranslatedOverlayTest = OverlayTest;

TEST_F(TranslatedOverlayTest, InstalledWhenReachedAndDroppedWhenReplaced) {
    fs::copy_file(FIXTURE_TRANSLATED_LIBRARY, folder / "translated.so");
    accept_as("translated", FIXTURE_TRANSLATED_LIBRARY);
    ::testing::internal::CaptureStdout();
    install_overlay_support(runtime);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Overlay corpora: 1 from " + folder.string() + "\n");
    ASSERT_EQ(overlay_corpora().size(), 1u);
    // Nine instructions, and the padding that ends the code section.
    const u32 module_code_words = overlay_corpora()[0].code_size / 4;
    EXPECT_GE(module_code_words, 9u);

    // The game loads the module into its slot and calls into it.
    kestle::Elf32Image::from_file(FIXTURE_TRANSLATED_MODULE).load_into(runtime.memory(), 0);
    runtime.memory().store32(data_word, 100);
    runtime.cpu().gpr[a0] = 4;
    runtime.cpu().gpr[5] = data_word;
    ::testing::internal::CaptureStdout();
    call(module_code);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[overlay] installed translated_task (4 KiB) at 0x09A5A580\n");
    EXPECT_EQ(runtime.stop_reason(), "returned");
    EXPECT_EQ(runtime.cpu().gpr[v0], 4u + 3 + 2 + 1 + 100);
    kestle::RuntimeInspector inspect(runtime);
    for (u32 i = 0; i < module_code_words; ++i) {
        EXPECT_EQ(inspect.entry_name(module_code + 4 * i), "recomp_unit_translated_unit_0000") << i;
    }

    // Another module takes the slot: its header differs.
    runtime.memory().store8(slot0 + 32, 'X');
    ::testing::internal::CaptureStdout();
    revalidate_overlays(runtime);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[overlay] translated_task was replaced in 0x09A5A580\n");
    for (u32 i = 0; i < module_code_words; ++i) {
        EXPECT_FALSE(runtime.has_function(module_code + 4 * i)) << i;
    }
}

}  // namespace
}  // namespace zorvik::testing

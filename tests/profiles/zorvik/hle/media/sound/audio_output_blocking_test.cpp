// A blocking output on a channel that is still playing waits only for what
// is left of the buffer before it, not for a whole buffer's length.
#include <gtest/gtest.h>

#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/media/audio_output.h"
#include "profiles/zorvik/hle/media/media_state.h"
#include "tests/profiles/zorvik/hle/kernel/hle_call_fixture.h"
#include "tests/profiles/zorvik/hle/kernel/kernel_internals.h"

namespace zorvik::testing {
namespace {

constexpr u32 pcm_buffer = 0x08B10000;
constexpr u64 buffer_us = 23219;  // 1024 frames at 44100 Hz

class AudioBlocking : public HleCallTest {
protected:
    void SetUp() override {
        HleCallTest::SetUp();
        HleRegistrar registrar(runtime);
        bind_audio_functions(registrar);
        k.start_loader_thread(runtime.cpu(), 0x08900000);
        loader = k.current_uid();
    }
    u32 audio(const std::string& name, std::initializer_list<u32> args) { return invoke("sceAudio", name, args); }
    int loader = 0;
};

TEST_F(AudioBlocking, ASecondOutputWaitsForWhatIsLeftOfTheFirst) {
    ASSERT_EQ(audio("sceAudioChReserve", {0, 1024, 0}), 0u);
    const u64 start = k.now_us();
    EXPECT_EQ(audio("sceAudioOutputPannedBlocking", {0, 0x8000, 0x8000, pcm_buffer}), 1024u);
    EXPECT_EQ(k.current_uid(), loader) << "an idle channel does not block";
    KernelInspector(k).advance_clock(start + 10000);

    // The only thread waits; the clock moves to its wake-up and it resumes.
    EXPECT_EQ(audio("sceAudioOutputPannedBlocking", {0, 0x8000, 0x8000, pcm_buffer}), 1024u);
    EXPECT_EQ(k.current_uid(), loader);
    EXPECT_EQ(k.now_us(), start + buffer_us) << "the first buffer ends then";
    EXPECT_EQ(media_state().audio_channels[0].busy_until, start + 2 * buffer_us);
}

}  // namespace
}  // namespace zorvik::testing

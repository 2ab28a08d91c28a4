// Any ZORVIK_FRAME_RATE_CYCLE and ZORVIK_FRAME_RATE_CYCLE_SECONDS text: a
// list of known rates and a period of 1 to 86400 seconds, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "profiles/zorvik/gpu/frames/present_choice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* c = text.c_str();  // an environment value ends at its first NUL
    for (zorvik::settings::FrameRate rate : zorvik::gpu::pacing::parse_frame_rate_cycle(c)) {
        if (static_cast<int>(rate) < 0 || static_cast<int>(rate) > 5) std::abort();
    }
    const std::uint32_t seconds = zorvik::gpu::pacing::frame_rate_cycle_seconds(c);
    if (seconds < 1 || seconds > 86400) std::abort();
    return 0;
}

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <vector>

#include "profiles/zorvik/hle/media/avc_decoder.h"
#include "profiles/zorvik/hle/media/picture_store.h"
#include "tests/profiles/zorvik/hle/media/movies/clip_encoder.h"

namespace {

using zorvik::movie::AvcDecoder;
using zorvik::movie::Picture;

// One movie frame as the game gets it: a 480×272 H.264 unit decoded, then
// the whole picture converted to RGBA. The clip loops from its first
// (intra) unit.
void BM_MovieFrameDecodeAndRgba(benchmark::State& state) {
    zorvik::testing::movies::ClipOptions options;
    options.frames = 30;
    const auto units = zorvik::testing::movies::encode_clip(options);
    AvcDecoder decoder;
    if (!decoder.open()) throw std::runtime_error("no H.264 decoder");
    Picture picture;
    std::vector<std::uint8_t> rgba(480 * 4);
    std::size_t next = 0;
    std::int64_t pictures = 0;
    for (auto _ : state) {
        if (next == units.size()) {
            decoder.reset();
            next = 0;
        }
        if (decoder.decode(units[next++].data, picture)) {
            ++pictures;
            for (std::uint32_t row = 0; row < picture.height; ++row) {
                zorvik::movie::convert_row(picture, row, picture.width, rgba.data());
                benchmark::DoNotOptimize(rgba.data());
            }
        }
    }
    state.SetItemsProcessed(pictures);
}
BENCHMARK(BM_MovieFrameDecodeAndRgba)->Unit(benchmark::kMillisecond);

}  // namespace

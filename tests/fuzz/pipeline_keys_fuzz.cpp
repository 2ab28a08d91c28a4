// pipeline_keys.bin from the data folder: the reader must refuse or accept
// any bytes without reading past them, and what it accepts must write back
// to the same bytes once the bools and masks are narrowed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "profiles/zorvik/gpu/pipelines/pipeline_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto keys = zorvik::gpu::decode_pipeline_keys(std::span<const std::uint8_t>(data, size));
    if (!keys) return 0;
    const auto again = zorvik::gpu::decode_pipeline_keys(zorvik::gpu::encode_pipeline_keys(*keys));
    if (!again || *again != *keys) std::abort();
    return 0;
}

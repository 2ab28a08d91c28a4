// The header check in front of pipeline_cache.bin, over any file contents.
#include <cstddef>
#include <cstdint>
#include <span>

#include "profiles/zorvik/gpu/pipelines/pipeline_key.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t uuid[VK_UUID_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    (void)zorvik::gpu::check_pipeline_cache_header(std::span<const std::uint8_t>(data, size), 0x10005, 0, uuid);
    return 0;
}

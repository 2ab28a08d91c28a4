// Any bytes as the disc's PARAM.SFO: a map of what could be read, never a
// read outside the file.
#include <cstdint>
#include <vector>

#include "profiles/zorvik/install/disc_image_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zorvik::install::parse_param_sfo(std::vector<std::uint8_t>(data, data + size));
    return 0;
}

// A server's status page: any body gives halls that start with the prefix,
// in name order, each user name taken from inside the body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "profiles/zorvik/adhoc/status_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The first byte chooses the prefix length (0 to 7) taken from the front.
    const std::size_t prefix_length = size == 0 ? 0 : std::min<std::size_t>(data[0] % 8, size - 1);
    const std::string_view prefix = size == 0 ? std::string_view() : input.substr(1, prefix_length);
    const std::string_view body = size == 0 ? input : input.substr(1 + prefix_length);
    const auto halls = zorvik::adhoc::parse_halls(body, prefix);
    for (std::size_t i = 0; i < halls.size(); ++i) {
        if (!halls[i].name.starts_with(prefix)) std::abort();
        if (i > 0 && halls[i].name < halls[i - 1].name) std::abort();
        for (const auto& user : halls[i].users) {
            if (body.find(user) == std::string_view::npos) std::abort();
        }
    }
    return 0;
}

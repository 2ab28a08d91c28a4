// The network.mac setting as the network modules read it: any text either
// gives no address or a unicast one that reads back from its own text form.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "profiles/zorvik/adhoc/wire.h"
#include "profiles/zorvik/hle/network/net_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto mac = zorvik::parse_adhoc_mac(text);
    if (!mac) return 0;
    if (((*mac)[0] & 1) != 0) std::abort();
    const auto again = zorvik::parse_adhoc_mac(zorvik::adhoc::format_mac(*mac));
    if (!again || *again != *mac) std::abort();
    return 0;
}

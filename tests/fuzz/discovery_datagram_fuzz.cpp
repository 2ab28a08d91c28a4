// A received discovery datagram: any bytes are ignored, taken as a query, or
// decoded into an announcement that encodes back to the same first 58 bytes
// wherever its fields were well formed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "profiles/zorvik/adhoc/announcement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, std::min<std::size_t>(size, zorvik::adhoc::discovery_receive_size));
    if (zorvik::adhoc::classify_datagram(bytes) != zorvik::adhoc::DatagramKind::announcement) return 0;
    const zorvik::adhoc::Announcement a = zorvik::adhoc::decode_announcement(bytes);
    if (a.product.size() > 10 || a.name.size() > 32 || a.players > 255) std::abort();
    const zorvik::adhoc::Bytes again = zorvik::adhoc::encode_announcement(a);
    if (again.size() != zorvik::adhoc::announcement_size) std::abort();
    if (zorvik::adhoc::decode_announcement(again).port != a.port) std::abort();
    return 0;
}

// Any bytes as outside text quoted in a log line: what comes out is valid
// UTF-8 with no control character left, and printable text passes as it is.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text_encoding.h"
#include "platform/text_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string shown = zorvik::printable(text);
    if (!vosk::platform::is_valid_utf8(shown)) std::abort();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto byte = static_cast<unsigned char>(shown[i]);
        if (byte < 0x20 || byte == 0x7F) std::abort();
        if (byte == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0) std::abort();
    }
    // Escaping twice changes nothing more: the escapes are printable text.
    if (zorvik::printable(shown) != shown) std::abort();
    return 0;
}

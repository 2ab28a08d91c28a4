/*
 * Converts between in-memory values and little-endian wire bytes, and turns MACs and server
 * addresses to and from text. The writers append to a buffer, so the order of calls is the order
 * of fields. The integer and MAC readers get a bare pointer and check no length, so the caller
 * must know that enough bytes are there.
 */
#include "profiles/zorvik/adhoc/wire.h"

#include <cstdio>

#include "platform/text_helpers.h"

namespace zorvik::adhoc {

namespace wire {

void put16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_mac(Bytes& out, const Mac& mac) { out.insert(out.end(), mac.begin(), mac.end()); }

void put_fixed(Bytes& out, std::string_view text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t get32(const std::uint8_t* p) {
    // Each byte is widened before shifting, since a high byte of 0x80 or more would not fit a
    // signed int. The bytes 78 56 34 12 give 0x12345678.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

Mac get_mac(const std::uint8_t* p) { return Mac{p[0], p[1], p[2], p[3], p[4], p[5]}; }

std::string get_fixed(const std::uint8_t* p, std::size_t width) {
    std::size_t length = 0;
    while (length < width && p[length] != 0) ++length;
    return std::string(reinterpret_cast<const char*>(p), length);
}

}  // namespace wire

std::string format_mac(const Mac& mac) {
    // Six pairs of digits, five colons and the terminator make 18.
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

std::string escape_control(std::string_view text) { return zorvik::printable(text); }

namespace {

// Leading decimal digits as strtoul reads them (after optional blanks and a
// sign); anything after them is ignored. Out of range gives 0.
unsigned long leading_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned long value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        // Digits stop counting once the value has six of them, so it cannot overflow yet stays
        // above 65535: "99999999" gives 999999, which the caller refuses as a port.
        if (value < 100000) value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    if (!any || negative) return 0;  // a negated number wraps far past 65535
    return value;
}

}  // namespace

ServerAddress parse_server_address(std::string_view text) {
    ServerAddress result;
    result.host = std::string(text);
    if (text.empty()) return result;
    std::string_view port_text;
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return result;
        result.host = std::string(text.substr(1, close - 1));
        if (close + 1 < text.size() && text[close + 1] == ':') port_text = text.substr(close + 2);
    } else {
        const std::size_t colon = text.find(':');
        // With no colon the text is a plain host, and with two or more it is taken as a bare IPv6
        // address. Either way it stays whole, with the default port.
        if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) return result;
        result.host = std::string(text.substr(0, colon));
        port_text = text.substr(colon + 1);
    }
    if (!port_text.empty()) {
        const unsigned long port = leading_number(port_text);
        // A port such as 0 or 70000 leaves the default in place, while the host is still split
        // off.
        if (port >= 1 && port <= 65535) result.port = static_cast<std::uint16_t>(port);
    }
    return result;
}

}  // namespace zorvik::adhoc

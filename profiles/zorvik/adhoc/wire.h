#pragma once

// Byte-level helpers shared by the ad hoc wire formats: little-endian
// integers, MAC addresses, fixed-width text fields, and the text forms of a
// MAC and of a server address.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::adhoc {

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;

inline constexpr Mac broadcast_mac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr std::uint16_t default_control_port = 27312;

namespace wire {

void put16(Bytes& out, std::uint16_t value);
void put32(Bytes& out, std::uint32_t value);
void put_mac(Bytes& out, const Mac& mac);
// Exactly `width` bytes: the text's bytes, then zeros. A longer text is cut
// to the width and then has no terminator.
void put_fixed(Bytes& out, std::string_view text, std::size_t width);

std::uint16_t get16(const std::uint8_t* p);
std::uint32_t get32(const std::uint8_t* p);
Mac get_mac(const std::uint8_t* p);
// The text up to the first zero byte or `width` bytes: a field is never
// trusted to hold a terminator.
std::string get_fixed(const std::uint8_t* p, std::size_t width);

}  // namespace wire

// "%02x:%02x:%02x:%02x:%02x:%02x".
std::string format_mac(const Mac& mac);

// A peer's text as zorvik::printable shows it (C0, DEL, C1 and bytes that are
// not UTF-8 escaped), so a name cannot forge or break lines in the console,
// the logs or the menu.
std::string escape_control(std::string_view text);

// A server address split into host text and port: "host", "host:port" or
// "[v6]:port". The port is 27312 unless a port text reads as 1 to 65535.
struct ServerAddress {
    std::string host;
    std::uint16_t port = default_control_port;
};
ServerAddress parse_server_address(std::string_view text);

}  // namespace zorvik::adhoc

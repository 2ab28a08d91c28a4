#pragma once

// The table of keyed entries of a save folder's PARAM.SFO, read from and
// written to the PSF layout. A plain value: callers read and write the bytes.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::savedata {

class ParamSfo {
public:
    static constexpr std::uint16_t kFormatText = 0x0204;
    static constexpr std::uint16_t kFormatInteger = 0x0404;
    static constexpr std::uint16_t kFormatBinary = 0x0004;

    struct Entry {
        std::uint16_t format = 0;
        std::uint32_t max_length = 0;
        std::vector<std::uint8_t> data;

        bool operator==(const Entry&) const = default;
    };

    // Nothing on any fault: there is no partial table.
    static std::optional<ParamSfo> parse(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> serialize() const;

    // A text longer than max_length - 1 bytes is cut, never refused.
    void set_string(const std::string& key, std::string_view text, std::uint32_t max_length);
    void set_integer(const std::string& key, std::uint32_t value);
    // Bytes beyond max_length are dropped; shorter data is stored unpadded.
    void set_binary(const std::string& key, std::vector<std::uint8_t> bytes, std::uint32_t max_length);

    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::uint32_t> integer(const std::string& key) const;
    // Valid until the table changes.
    const std::vector<std::uint8_t>* binary(const std::string& key) const;
    // Where the key's data begins in the output of serialize().
    std::optional<std::uint64_t> data_offset(const std::string& key) const;

    const std::map<std::string, Entry>& entries() const { return entries_; }

private:
    // std::string compares byte-wise as unsigned char, a prefix first.
    std::map<std::string, Entry> entries_;
};

}  // namespace zorvik::savedata

/*
 * Keeps each mapped page as a byte vector under its start address. Wider loads and stores are
 * split into single bytes, and each byte looks up its page through find, so an access that runs
 * off a page throws at the first byte outside it. Pages have to be mapped before they are used.
 */
#pragma once

// A guest memory of separate pages with holes between them: every access
// outside a page throws, as guest memory does outside RAM.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

#include "profiles/zorvik/game/game_memory.h"

namespace zorvik::game::testing {

class FakeRam final : public Ram {
public:
    // Maps [address, address + size), zero-filled.
    void map(std::uint32_t address, std::uint32_t size) { regions_[address] = std::vector<std::uint8_t>(size); }

    // The whole range must lie in one page, even if another page follows directly. With 16 bytes
    // mapped at 0x1000, four bytes at 0x100C fit (12 + 4 = 16) and four at 0x100D do not. The sum
    // is 64 bits wide, so a large size cannot wrap.
    bool contains(std::uint32_t address, std::uint64_t size) const override {
        const auto it = find(address);
        if (it == regions_.end()) return false;
        return std::uint64_t{address} - it->first + size <= it->second.size();
    }
    std::uint8_t load8(std::uint32_t address) const override { return byte(address); }
    // Little-endian: the bytes 0x34, 0x12 load as 0x1234.
    std::uint16_t load16(std::uint32_t address) const override {
        return static_cast<std::uint16_t>(byte(address) | byte(address + 1) << 8);
    }
    std::uint32_t load32(std::uint32_t address) const override {
        return std::uint32_t{load16(address)} | std::uint32_t{load16(address + 2)} << 16;
    }
    void store8(std::uint32_t address, std::uint8_t value) override { ref(address) = value; }
    // The low byte goes first, so a store across the end of a page leaves that byte written when
    // the second one throws.
    void store16(std::uint32_t address, std::uint16_t value) override {
        store8(address, static_cast<std::uint8_t>(value));
        store8(address + 1, static_cast<std::uint8_t>(value >> 8));
    }
    void store32(std::uint32_t address, std::uint32_t value) override {
        store16(address, static_cast<std::uint16_t>(value));
        store16(address + 2, static_cast<std::uint16_t>(value >> 16));
    }

private:
    // upper_bound gives the first page that starts after the address, so the one before it is the
    // only candidate. An address past that page's last byte lies in a hole and gives end().
    std::map<std::uint32_t, std::vector<std::uint8_t>>::const_iterator find(std::uint32_t address) const {
        auto it = regions_.upper_bound(address);
        if (it == regions_.begin()) return regions_.end();
        --it;
        return address - it->first < it->second.size() ? it : regions_.end();
    }
    std::uint8_t byte(std::uint32_t address) const {
        const auto it = find(address);
        if (it == regions_.end()) throw std::out_of_range("fake guest memory hole");
        return it->second[address - it->first];
    }
    // find returns a const iterator, so the page is looked up again by its key for a writable
    // byte. The key exists by then, so operator[] adds no page.
    std::uint8_t& ref(std::uint32_t address) {
        const auto it = find(address);
        if (it == regions_.end()) throw std::out_of_range("fake guest memory hole");
        return regions_[it->first][address - it->first];
    }

    // Pages must not overlap: find looks only at the nearest start at or below an address, so a
    // later start would hide the rest of an earlier, longer page.
    std::map<std::uint32_t, std::vector<std::uint8_t>> regions_;
};

}  // namespace zorvik::game::testing

// The game data readers over guest memory whose bytes are the input, seen at
// each place the readers look (text tables, the hunter, model ranges,
// equipment records); everything else is a hole.
#include <cstddef>
#include <cstdint>

#include "profiles/zorvik/game/equipment_kinds.h"
#include "profiles/zorvik/game/game_texts.h"
#include "profiles/zorvik/game/hunter.h"
#include "profiles/zorvik/game/models.h"

namespace {

using namespace zorvik::game;

// Guest memory of fixed windows, each showing the same input bytes from offset 0. It keeps only a
// pointer to them, so it must not outlive the input.
class InputRam final : public Ram {
public:
    InputRam(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // A range must fit in the window its first byte falls in. With 16 input bytes, 4 bytes at
    // offset 12 pass and 5 fail; an empty input contains nothing.
    bool contains(std::uint32_t address, std::uint64_t size) const override {
        std::uint64_t offset = 0;
        return at(address, offset) && offset + size <= size_;
    }
    std::uint8_t load8(std::uint32_t address) const override {
        std::uint64_t offset = 0;
        if (!at(address, offset) || offset >= size_) __builtin_trap();  // a reader skipped its check
        return data_[offset];
    }
    std::uint16_t load16(std::uint32_t a) const override {
        return static_cast<std::uint16_t>(load8(a) | load8(a + 1) << 8);
    }
    // Little-endian and built from single-byte loads, so each byte gets its own bounds check and
    // unaligned addresses work: 78 56 34 12 gives 0x12345678.
    std::uint32_t load32(std::uint32_t a) const override {
        return std::uint32_t{load16(a)} | std::uint32_t{load16(a + 2)} << 16;
    }
    // Readers must only read, so a store of any width ends the run.
    void store8(std::uint32_t, std::uint8_t) override { __builtin_trap(); }
    void store16(std::uint32_t, std::uint16_t) override { __builtin_trap(); }
    void store32(std::uint32_t, std::uint32_t) override { __builtin_trap(); }

private:
    bool at(std::uint32_t address, std::uint64_t& offset) const {
        static constexpr std::uint32_t bases[] = {text_tables_base, 0x09F4FCAC, 0x089E86EC, 0x089CD1E4, 0x08983934,
                                                  0x08985A7C,       0x08997AA0};
        // The first match wins where windows overlap: with more than 8520 input bytes, 0x08985A7C
        // resolves to offset 8520 of the 0x08983934 window, not to offset 0 of its own.
        for (const std::uint32_t base : bases) {
            if (address >= base && address - base < size_) {
                offset = address - base;
                return true;
            }
        }
        return false;
    }
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const InputRam ram(data, size);
    (void)hunter_name(ram);
    (void)hunter_look(ram);
    (void)carried_weapon(ram);
    for (std::uint8_t part = 0; part < 6; ++part) (void)worn_armor(ram, part);
    for (const EquipmentKind& k : equipment_kinds()) {
        (void)equipment_names(ram, k.kind);
        (void)model_file(ram, {k.kind, 1}, Look{});
    }
    for (std::int32_t index = 0; index < 40; ++index) (void)text_table(ram, text_tables_base, index);
    // The step of 37 spreads 64 calls over file numbers 0 to 2331.
    for (std::uint32_t file = 0; file < 64; ++file) (void)describe_file(ram, file * 37);
    return 0;
}

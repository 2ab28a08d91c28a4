#pragma once

// The guest-memory view of PC-side features and menu pages. Readers ask
// `contains` before every access: the game may be anywhere (title screen,
// loading, a hunt) when they are asked.

#include <cstdint>
#include <functional>

#include "runtime/runtime.h"

namespace zorvik::game {

class Ram {
public:
    virtual ~Ram() = default;
    virtual bool contains(std::uint32_t address, std::uint64_t size) const = 0;
    virtual std::uint8_t load8(std::uint32_t address) const = 0;
    virtual std::uint16_t load16(std::uint32_t address) const = 0;
    virtual std::uint32_t load32(std::uint32_t address) const = 0;
    virtual void store8(std::uint32_t address, std::uint8_t value) = 0;
    virtual void store16(std::uint32_t address, std::uint16_t value) = 0;
    virtual void store32(std::uint32_t address, std::uint32_t value) = 0;
};

// Forwards to guest memory, which it does not own; an unchecked access
// outside RAM and the VRAM window throws kestle::Error.
class GuestRam final : public Ram {
public:
    explicit GuestRam(kestle::GuestMemory& memory) : memory_(memory) {}
    bool contains(std::uint32_t address, std::uint64_t size) const override { return memory_.contains(address, size); }
    std::uint8_t load8(std::uint32_t address) const override { return memory_.load8(address); }
    std::uint16_t load16(std::uint32_t address) const override { return memory_.load16(address); }
    std::uint32_t load32(std::uint32_t address) const override { return memory_.load32(address); }
    void store8(std::uint32_t address, std::uint8_t value) override { memory_.store8(address, value); }
    void store16(std::uint32_t address, std::uint16_t value) override { memory_.store16(address, value); }
    void store32(std::uint32_t address, std::uint32_t value) override { memory_.store32(address, value); }

private:
    kestle::GuestMemory& memory_;
};

// Remembers the runtime whose memory `read` uses (the frame hook, every flip).
void attach(kestle::Runtime& runtime);
// Forgets it, before the runtime goes (a test's own).
void detach();
// False without an attached runtime; otherwise calls `reader` with a view of
// its memory. An empty function throws std::bad_function_call.
bool read(const std::function<void(const Ram&)>& reader);

}  // namespace zorvik::game

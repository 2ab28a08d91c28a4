/*
 * Changes the aspect ratio of the running game by writing to its memory. prepare_game_aspect must
 * succeed first: it checks the expected instructions and constants, and until then
 * game_aspect_frame does nothing. Each frame call then updates the two constants when the target
 * changes and corrects the live camera record if its aspect differs. The shared AspectState
 * remembers whether a changed view still has to be undone.
 */
#include "profiles/zorvik/game/wide_view.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <iostream>

namespace zorvik::camera {

namespace {

constexpr float psp_aspect = 480.0f / 272.0f;

// Address, expected instruction word and its role; these are the instructions that the memory
// writes below rely on, so prepare_game_aspect refuses to go on if check_code fails.
constexpr std::array<CodeWord, 11> aspect_rows{{
    {0x0882D5D0, 0xC4409F74, "lwc1 f0,-0x608c(v0): the camera's initialisation reads the aspect constant"},
    {0x0882D5D4, 0xE4800008, "swc1 f0,0x8(a0): into the camera's aspect"},
    {0x0882D7A8, 0xAC44F958, "sw a0,-0x6a8(v0): the camera's address, kept at 0x08A2F958"},
    {0x0882CF1C, 0xC48C000C, "lwc1 f12,0xc(a0): the projection's field of view"},
    {0x0882CF20, 0xC48D0008, "lwc1 f13,0x8(a0): the projection's aspect"},
    {0x0882CE88, 0x46170DC3, "div.s f23,f1,f23: the projection's x scale is cot(fov/2) / aspect"},
    {0x0882D18C, 0xC4810010, "lwc1 f1,0x10(a0): the camera update reads the field of view last built"},
    {0x0882D190, 0xC480000C, "lwc1 f0,0xc(a0): and the current one"},
    {0x0882D194, 0x46000832, "c.eq.s f1,f0: and builds the projection again when they differ"},
    {0x0882BF64, 0xC4850008, "lwc1 f5,0x8(a0): the culling planes read the aspect"},
    {0x0882BF74, 0xC4439ED4, "lwc1 f3,-0x612c(v0): and the depth factor constant"},
}};

struct AspectState {
    bool prepared = false;
    // Stays true until the PSP aspect has been seen back in the camera record, not merely
    // requested.
    bool applied = false;
    float last_written = 0.0f;
};

AspectState& state() {
    static AspectState s;
    return s;
}

float load_float(const kestle::GuestMemory& memory, std::uint32_t address) {
    return std::bit_cast<float>(memory.load32(address));
}

void store_float(kestle::GuestMemory& memory, std::uint32_t address, float value) {
    memory.store32(address, std::bit_cast<std::uint32_t>(value));
}

}  // namespace

std::span<const CodeWord> game_aspect_signature() { return aspect_rows; }

std::optional<std::uint32_t> game_camera_object(const kestle::GuestMemory& memory) {
    if (!memory.contains(projection_pointer_address, 4)) return std::nullopt;
    const std::uint32_t record = memory.load32(projection_pointer_address);
    if (record == 0 || memory.raw_pointer(record, projection_record_size) == nullptr) return std::nullopt;
    const float near = load_float(memory, record);
    const float far = load_float(memory, record + 4);
    const float aspect = load_float(memory, record + 8);
    const float fov = load_float(memory, record + 0xC);
    // Written as negated comparisons so that NaN fails too; the bounds on aspect and field of view
    // below also shut out infinities.
    if (!std::isfinite(near) || !std::isfinite(far) || !(near > 0.0f) || !(near < far)) return std::nullopt;
    if (!(aspect > 0.25f && aspect < 8.0f) || !(fov > 0.01f && fov < 3.1f)) return std::nullopt;
    return record;
}

bool prepare_game_aspect(kestle::Runtime& runtime) {
    AspectState& s = state();
    // Clearing first means a failed check leaves the frame function switched off, even after an
    // earlier success.
    s = AspectState{};
    const kestle::GuestMemory& memory = runtime.memory();
    if (!check_code(memory, aspect_rows, "aspect", "the view keeps the PSP's shape", std::cerr)) return false;
    const bool constants = memory.contains(aspect_constant_address, 4) && memory.contains(culling_constant_address, 4) &&
                           memory.load32(aspect_constant_address) == psp_aspect_bits &&
                           memory.load32(culling_constant_address) == psp_culling_bits;
    if (!constants) {
        std::cerr << "[aspect] the game's aspect or culling constant differs; the view keeps the PSP's shape\n"
                  << std::flush;
        return false;
    }
    s.prepared = true;
    return true;
}

void game_aspect_frame(kestle::Runtime& runtime, float aspect) {
    AspectState& s = state();
    if (!s.prepared) return;
    kestle::GuestMemory& memory = runtime.memory();
    bool restoring = false;
    float target = 0.0f;
    // 480 / 272 is about 1.7647, so 1.765 counts as the PSP's own shape and leads to a restore, as
    // does a value that is not finite.
    if (!std::isfinite(aspect) || std::fabs(aspect - psp_aspect) < 0.002f) {
        if (!s.applied) return;
        // Taken from the bits, so the constant gets back exactly the word that prepare_game_aspect
        // compared.
        target = std::bit_cast<float>(psp_aspect_bits);
        restoring = true;
    } else {
        target = std::clamp(aspect, 0.5f, 5.0f);
    }
    if (!s.applied || target != s.last_written) {
        store_float(memory, aspect_constant_address, target);
        // The factor shrinks only for targets above about 2.67: 2.0 gives min(2.0, 1.5), so -1.5,
        // while 3.2 gives -1.25.
        store_float(memory, culling_constant_address, restoring ? -1.5f : -std::min(4.0f / target, 1.5f));
        s.last_written = target;
        std::cout << "[aspect] the game's view is " << target << " wide to 1 high\n" << std::flush;
    }
    // The camera copies the constant when it is initialised, so one that already exists needs its
    // own aspect changed as well.
    const std::optional<std::uint32_t> record = game_camera_object(memory);
    if (record && load_float(memory, *record + 8) != target) {
        // Flipping the sign bit of the current field of view always gives a different number,
        // because game_camera_object accepts only values above 0.01.
        store_float(memory, *record + 8, target);
        // A field of view unlike the one last built makes the game build its projection again.
        memory.store32(*record + 0x10, memory.load32(*record + 0xC) ^ 0x80000000u);
    }
    // With no valid camera during a restore this stays true, so later calls try again until the
    // record holds the PSP bits.
    s.applied = !(restoring && record && memory.load32(*record + 8) == psp_aspect_bits);
}

}  // namespace zorvik::camera

/*
 * Searches guest memory for values and overwrites them, as the environment variables ask. The
 * settings are read once, when probes() first builds its single Probes object, apart from
 * ZORVIK_POKE_WHICH, which chosen_places reads at use. camera_frame runs the steps in order: fixed
 * writes, then the integer and float searches, which need only guest memory, then the step and
 * camera searches, which also need a valid camera reading from the renderer. The searches keep
 * their progress in the Probes object from frame to frame.
 */
#include "profiles/zorvik/game/memory_probes.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "platform/text_helpers.h"
#include "profiles/zorvik/game/camera_search.h"
#include "profiles/zorvik/gpu/camera_reading.h"
#include "profiles/zorvik/gpu/renderer.h"
#include "profiles/zorvik/hle/kernel/hle_registrar.h"
#include "profiles/zorvik/hle/media/media_state.h"

namespace zorvik::probe {

namespace {

constexpr std::uint32_t ram_base = 0x08000000;
constexpr std::size_t listed_places = 24;
// A scan walks all of RAM, so it runs only once in this many calls.
constexpr std::uint64_t rescan_calls = 900;

// Present and not empty.
std::optional<std::string> set_value(const char* name) {
    std::optional<std::string> value = environment_utf8(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::optional<float> float_value(const char* name) {
    const std::optional<std::string> text = set_value(name);
    if (!text) return std::nullopt;
    // Text that does not start with a number reads as 0, so it still counts as a setting.
    return std::strtof(text->c_str(), nullptr);
}

// Decimal, 0x hexadecimal or 0 octal.
std::optional<long long> integer_value(const char* name) {
    const std::optional<std::string> text = set_value(name);
    if (!text) return std::nullopt;
    return std::strtoll(text->c_str(), nullptr, 0);
}

std::string hex(std::uint32_t value) {
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

// All of RAM, or null when it cannot be read as one block.
const std::uint8_t* whole_ram(const kestle::Runtime& runtime) {
    return runtime.memory().raw_pointer(ram_base, runtime.memory().size());
}

// Names the first few places only; the callers print the full count beside them.
std::string place_list(const std::vector<std::uint32_t>& places, std::size_t limit) {
    std::string text;
    for (std::size_t i = 0; i < places.size() && i < limit; ++i) text += " 0x" + hex(places[i]);
    return text;
}

}  // namespace

// Reads pairs such as "0x08800000:1.5,0x08800010:2". Parsing stops at the first pair it cannot
// read and keeps the ones before it.
std::vector<FloatPoke> parse_float_pokes(const std::string& text) {
    std::vector<FloatPoke> pokes;
    const char* at = text.c_str();
    while (*at != '\0') {
        char* end = nullptr;
        const unsigned long address = std::strtoul(at, &end, 0);
        if (end == at || *end != ':') break;
        at = end + 1;
        const float value = std::strtof(at, &end);
        if (end == at) break;
        pokes.push_back({static_cast<std::uint32_t>(address), value});
        at = end;
        if (*at == ',') ++at;
    }
    return pokes;
}

// Decides which matches may be written. A single match needs no setting; several need
// ZORVIK_POKE_WHICH, because most matches of a common value are unrelated memory. With three
// matches, index 2 picks the last, while index 3 picks none and logs why.
std::vector<std::uint32_t> chosen_places(const std::vector<std::uint32_t>& places, const std::string& what) {
    if (places.size() <= 1) return places;
    const std::string count = std::to_string(places.size());
    const std::optional<std::string> which = environment_utf8("ZORVIK_POKE_WHICH");
    if (which && *which == "all") {
        log_once("poke-all-" + what, "[poke] writing all " + count + " places that match " + what +
                                         "; anything else holding that value is being overwritten too");
        return places;
    }
    if (which && !which->empty()) {
        const unsigned long long index = std::strtoull(which->c_str(), nullptr, 0);
        // The index follows address order, as the scans run upward. A later scan can find other
        // places, and the same index may then name a different one.
        if (index < places.size()) return {places[index]};
        log_once("poke-range-" + what,
                 "[poke] ZORVIK_POKE_WHICH=" + *which + " is past the " + count + " places that match " + what);
        return {};
    }
    log_once("poke-which-" + what, "[poke] " + what + " matches " + count +
                                       " places; set ZORVIK_POKE_WHICH to an index (0-based) to write one of "
                                       "them, or to 'all' to write every one, which will also write whatever "
                                       "else holds that value");
    return {};
}

Probes::Probes() {
    if (const std::optional<std::string> text = set_value("ZORVIK_POKE_FLOAT")) {
        pokes_ = parse_float_pokes(*text);
        // One flag per poke, at the same index as in pokes_.
        refused_.assign(pokes_.size(), false);
        for (const FloatPoke& poke : pokes_) {
            std::cout << "[poke] 0x" << hex(poke.address) << " <- " << poke.value << " every frame\n";
        }
    }
    find_float_ = float_value("ZORVIK_FIND_FLOAT");
    poke_found_ = float_value("ZORVIK_POKE_FOUND");
    find_int_ = integer_value("ZORVIK_FIND_INT32");
    poke_int_ = integer_value("ZORVIK_POKE_INT32");
    // Being set is enough: even the value 0 turns the 16-bit search on.
    int16_wide_ = environment_utf8("ZORVIK_FIND_INT16_WIDE").has_value();
    step_ = integer_value("ZORVIK_FIND_STEP");
    find_camera_ = environment_utf8("ZORVIK_FIND_CAMERA").has_value();
    if (find_camera_) camera_ = std::make_unique<CameraSearch>(kestle::set_write_watch);
    std::cout << std::flush;
}

// Defined here, where CameraSearch is a complete type that camera_ can destroy.
Probes::~Probes() = default;

void Probes::float_pokes(kestle::Runtime& runtime) {
    kestle::GuestMemory& memory = runtime.memory();
    for (std::size_t i = 0; i < pokes_.size(); ++i) {
        const FloatPoke& poke = pokes_[i];
        // A store there would throw out of the frame hook and end the run.
        if (!memory.contains(poke.address, 4)) {
            // The message appears once per poke, while the range check above runs on each call.
            if (!refused_[i]) {
                refused_[i] = true;
                std::cout << "[poke] 0x" << hex(poke.address) << " is outside guest memory; not written\n"
                          << std::flush;
            }
            continue;
        }
        memory.store32(poke.address, std::bit_cast<std::uint32_t>(poke.value));
    }
}

// Scans once in rescan_calls calls but writes on every call, so that a value the game puts back is
// overwritten again. Between scans the places stay those of the last scan, whatever they hold by
// now.
void Probes::find_and_poke_copies(kestle::Runtime& runtime) {
    if (!find_float_) return;
    if (float_calls_++ % rescan_calls == 0) {
        if (const std::uint8_t* ram = whole_ram(runtime)) {
            // Compares bit patterns, not numbers: a search for 0 does not find -0, and a value
            // that differs in its last bit is no match.
            const std::uint32_t pattern = std::bit_cast<std::uint32_t>(*find_float_);
            const std::uint32_t size = runtime.memory().size();
            float_places_.clear();
            for (std::uint32_t offset = 0; offset + 4 <= size; offset += 4) {
                std::uint32_t word;
                std::memcpy(&word, ram + offset, 4);
                if (word == pattern) float_places_.push_back(ram_base + offset);
            }
            // A common value sits at hundreds of thousands of places: the
            // line names the first ones, as the integer search does.
            std::cout << "[find-float] scan " << float_scans_++ << ": " << *find_float_ << " appears at "
                      << float_places_.size() << " places" << place_list(float_places_, listed_places) << "\n"
                      << std::flush;
        }
    }
    if (!poke_found_ || float_places_.empty()) return;
    kestle::GuestMemory& memory = runtime.memory();
    // No range check is needed, since each place came from a scan inside RAM.
    for (const std::uint32_t place : chosen_places(float_places_, "that float")) {
        memory.store32(place, std::bit_cast<std::uint32_t>(*poke_found_));
    }
}

// Follows the same scan-then-write scheme as the float search, with a choice of width. The write
// must be as wide as the search: a 32-bit store to a 16-bit match would also overwrite its
// neighbour.
void Probes::find_and_poke_int32(kestle::Runtime& runtime) {
    if (!find_int_) return;
    if (int_calls_++ % rescan_calls == 0) {
        if (const std::uint8_t* ram = whole_ram(runtime)) {
            const std::uint32_t size = runtime.memory().size();
            int_places_.clear();
            if (int16_wide_) {
                for (std::uint32_t offset = 0; offset + 2 <= size; offset += 2) {
                    std::int16_t half;
                    std::memcpy(&half, ram + offset, 2);
                    // The comparison is signed, so a half word of 0xFFFF is found as -1 and not as
                    // 65535.
                    if (half == *find_int_) int_places_.push_back(ram_base + offset);
                }
            } else {
                for (std::uint32_t offset = 0; offset + 4 <= size; offset += 4) {
                    std::int32_t word;
                    std::memcpy(&word, ram + offset, 4);
                    if (word == *find_int_) int_places_.push_back(ram_base + offset);
                }
            }
            std::cout << "[find-int32] scan " << int_scans_++ << ": " << *find_int_ << " at " << int_places_.size()
                      << " places" << place_list(int_places_, listed_places) << "\n"
                      << std::flush;
        }
    }
    if (!poke_int_ || int_places_.empty()) return;
    kestle::GuestMemory& memory = runtime.memory();
    for (const std::uint32_t place : chosen_places(int_places_, "that whole number")) {
        if (int16_wide_) {
            // Only the low 16 bits are written: 0x12345 is stored as 0x2345.
            memory.store16(place, static_cast<std::uint16_t>(*poke_int_));
        } else {
            memory.store32(place, static_cast<std::uint32_t>(*poke_int_));
        }
    }
}

// Looks for 16-bit fields that change by exactly the wanted step as the camera turns. The search
// has three phases: copy RAM on a turning frame, list the fields that moved by the step on a later
// turning frame, then thin out that list on each further call.
void Probes::find_step_field(kestle::Runtime& runtime, float turn) {
    if (!step_) return;
    const std::uint8_t* ram = whole_ram(runtime);
    if (ram == nullptr) return;
    const std::uint32_t size = runtime.memory().size();
    const long long n = *step_;
    const bool turning = std::abs(turn) >= 1.5f;
    StepSearch& s = step_search_;
    const auto half_at = [&](std::uint32_t offset) {
        std::int16_t v;
        std::memcpy(&v, ram + offset, 2);
        return v;
    };
    const auto moved_by_step = [n](std::int16_t from, std::int16_t to) {
        // The difference wraps at 16 bits, as an angle does: from 32760 to -32760 counts as +16.
        const long long d = static_cast<std::int16_t>(static_cast<std::uint16_t>(to - from));
        return d == n || d == -n;
    };
    const auto line = [&](const std::string& head) {
        std::vector<std::uint32_t> addresses;
        for (std::size_t i = 0; i < s.places.size() && i < listed_places; ++i) addresses.push_back(s.places[i]);
        std::cout << head << place_list(addresses, listed_places) << "\n" << std::flush;
    };
    if (!s.snapshot_taken) {
        if (turning) {
            s.snapshot.assign(ram, ram + size);
            s.snapshot_taken = true;
        }
        return;
    }
    // A snapshot still held marks the second phase. Frames without a turn are passed over, because
    // a still camera would leave the wanted field unmoved and so off the list.
    if (!s.snapshot.empty()) {
        if (!turning) return;
        for (std::uint32_t offset = 0; offset + 2 <= size; offset += 2) {
            std::int16_t old;
            std::memcpy(&old, s.snapshot.data() + offset, 2);
            const std::int16_t now = half_at(offset);
            if (moved_by_step(old, now)) {
                s.places.push_back(ram_base + offset);
                s.values.push_back(now);
            }
        }
        // Emptying the snapshot starts the last phase; snapshot_taken stays true, so no new one is
        // made.
        s.snapshot = {};
        s.turning_frames = 1;
        line("[find-step] " + std::to_string(s.places.size()) + " fields moved by exactly " + std::to_string(n));
        return;
    }
    const std::size_t before = s.places.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < s.places.size(); ++i) {
        const std::int16_t now = half_at(s.places[i] - ram_base);
        // Standing still is allowed, since this phase also runs on frames without a turn. With n =
        // 16, a field going from 100 to 116 stays and one going from 100 to 110 is dropped.
        if (now != s.values[i] && !moved_by_step(s.values[i], now)) continue;
        // Packs the survivors to the front of both lists; kept never passes i, so no unread entry
        // is lost. Storing the new value measures the next step from this frame.
        s.places[kept] = s.places[i];
        s.values[kept] = now;
        ++kept;
    }
    s.places.resize(kept);
    s.values.resize(kept);
    if (kept != before) {
        ++s.turning_frames;
        line("[find-step] " + std::to_string(kept) + " left after " + std::to_string(s.turning_frames) +
             " turning frames");
    }
}

void Probes::find_camera(kestle::Runtime& runtime, const gpu::CameraReading& reading) {
    if (!camera_) return;
    const std::uint8_t* ram = whole_ram(runtime);
    if (ram == nullptr) return;
    camera_->frame(ram, runtime.memory().size(), ram_base, reading.turn, reading.pitch, reading.view);
}

Probes& probes() {
    static Probes instance;
    return instance;
}

void camera_frame(kestle::Runtime& runtime, std::uint32_t) {
    Probes& p = probes();
    // The fixed writes come first, so the scans after them already see the poked values.
    p.float_pokes(runtime);
    p.find_and_poke_int32(runtime);
    p.find_and_poke_copies(runtime);
    gpu::VulkanRenderer* renderer = active_renderer();
    // Without a valid reading there is no turn to compare with, so the last two searches keep
    // their state and wait for a later frame.
    if (renderer == nullptr || !renderer->available()) return;
    const gpu::CameraReading reading = renderer->camera();
    if (!reading.valid) return;
    p.find_step_field(runtime, reading.turn);
    p.find_camera(runtime, reading);
}

}  // namespace zorvik::probe

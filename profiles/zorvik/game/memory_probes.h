#pragma once

// Developer probes that find where the game keeps a value in guest RAM and
// change it while the game runs, switched by ZORVIK_POKE_* and ZORVIK_FIND_*
// variables (each read once). Nothing happens when none is set. A probe
// never stops the game: a write outside guest memory is refused with one
// line. Lines go to standard output, the poke hints to standard error.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.h"

namespace zorvik::gpu {
struct CameraReading;
}

namespace zorvik::probe {

struct FloatPoke {
    std::uint32_t address = 0;
    float value = 0.0f;
};

// "address:value" pairs separated by ","; the first malformed pair ends the list.
std::vector<FloatPoke> parse_float_pokes(const std::string& text);

// The places of a search that the poke variables write (ZORVIK_POKE_WHICH).
std::vector<std::uint32_t> chosen_places(const std::vector<std::uint32_t>& places, const std::string& what);

class CameraSearch;

// The probes' settings and state for one run.
class Probes {
public:
    // Reads the variables.
    Probes();
    ~Probes();
    Probes(const Probes&) = delete;
    Probes& operator=(const Probes&) = delete;

    void float_pokes(kestle::Runtime& runtime);
    void find_and_poke_copies(kestle::Runtime& runtime);
    void find_and_poke_int32(kestle::Runtime& runtime);
    void find_step_field(kestle::Runtime& runtime, float turn);
    // The camera search for one frame with a camera reading.
    void find_camera(kestle::Runtime& runtime, const gpu::CameraReading& reading);

private:
    struct StepSearch {
        bool snapshot_taken = false;
        std::vector<std::uint8_t> snapshot;
        std::vector<std::uint32_t> places;
        std::vector<std::int16_t> values;
        std::uint64_t turning_frames = 0;
    };

    std::vector<FloatPoke> pokes_;
    std::vector<bool> refused_;
    std::optional<float> find_float_, poke_found_;
    std::optional<long long> find_int_, poke_int_;
    bool int16_wide_ = false;
    std::optional<long long> step_;
    bool find_camera_ = false;
    std::vector<std::uint32_t> float_places_, int_places_;
    std::uint64_t float_calls_ = 0, float_scans_ = 0, int_calls_ = 0, int_scans_ = 0;
    StepSearch step_search_;
    std::unique_ptr<CameraSearch> camera_;
};

// The frame hook's call after the present: the pokes, the value searches
// and, with a renderer that has found a camera, the step and camera searches.
void camera_frame(kestle::Runtime& runtime, std::uint32_t frame);

// The process-wide probes, made on first use.
Probes& probes();

}  // namespace zorvik::probe

#pragma once

// The camera search of the memory probes (ZORVIK_FIND_CAMERA): finds the
// words of guest RAM that hold the camera's yaw, pitch or turn rate, or the
// entries of its rotation, by watching RAM across frames in which the camera
// moves. Once a few candidates are left the guest write watch is aimed at
// the first of them. Lines go to standard output.

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace zorvik::probe {

struct CameraCandidate {
    std::uint32_t offset = 0;  // from the RAM base
    std::uint8_t kind = 0;     // 0 float, 1 int32, 2 int16
    std::uint8_t mode = 0;     // 0 angle, 1 rate
    double per_degree = 0.0;
    double value = 0.0;
    std::uint8_t misses = 0;
};

// Aims the write watch (guest address, bytes).
using WriteWatch = std::function<void(std::uint32_t, std::uint32_t)>;

class FindCameraTracker {
public:
    explicit FindCameraTracker(std::string name) : name_(std::move(name)) {}

    void update(const std::uint8_t* ram, std::uint32_t size, float motion, std::uint32_t base,
                const WriteWatch& watch);
    void report(std::ostream& out, std::uint32_t base) const;

    const std::string& name() const { return name_; }
    std::uint64_t moving_frames() const { return moving_frames_; }
    const std::vector<CameraCandidate>& candidates() const { return candidates_; }
    bool started() const { return started_; }
    bool watching() const { return watching_; }
    int attempt() const { return attempt_; }

private:
    void start(const std::uint8_t* ram, std::uint32_t size, float x);
    std::string name_;
    bool started_ = false;
    bool snapshot_taken_ = false;
    float snapshot_motion_ = 0.0f;
    int attempt_ = 0;
    int cooldown_ = 0;
    bool watching_ = false;
    std::uint64_t moving_frames_ = 0;
    std::vector<std::uint8_t> snapshot_;
    std::vector<CameraCandidate> candidates_;
};

class CameraSearch {
public:
    explicit CameraSearch(WriteWatch watch);

    // One frame: the camera's turn and pitch in degrees, its view matrix.
    void frame(const std::uint8_t* ram, std::uint32_t size, std::uint32_t base, float turn, float pitch,
               const std::array<float, 16>& view);

    const FindCameraTracker& yaw() const { return yaw_; }
    const FindCameraTracker& pitch() const { return pitch_; }
    std::size_t basis_entries() const { return basis_offsets_.size(); }

private:
    void basis(const std::uint8_t* ram, std::uint32_t size, std::uint32_t base, const std::array<float, 16>& view);
    void write_report(std::uint32_t base);

    WriteWatch watch_;
    bool announced_ = false;
    FindCameraTracker yaw_{"yaw"};
    FindCameraTracker pitch_{"pitch"};
    bool has_previous_pitch_ = false;
    float previous_pitch_ = 0.0f;
    bool basis_started_ = false, basis_watching_ = false;
    std::uint64_t basis_frames_ = 0;
    std::vector<std::uint32_t> basis_offsets_;
    std::vector<std::uint8_t> basis_entry_, basis_misses_;
    std::string last_report_;
};

}  // namespace zorvik::probe

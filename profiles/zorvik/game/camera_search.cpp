/*
 * Finds camera words in guest RAM by elimination. Each frame, CameraSearch passes the turn to one
 * tracker and the change of pitch to another, and compares RAM with the view matrix's rotation
 * entries. A tracker takes a snapshot on a moving frame, collects the words that changed plausibly
 * by the next one, and then drops those that stop agreeing with the motion. When six or fewer
 * remain, the first is given to the write watch. A tracker that runs out of candidates pauses and
 * tries again.
 */
#include "profiles/zorvik/game/camera_search.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/text_helpers.h"

namespace zorvik::probe {

namespace {

constexpr std::size_t too_many = 400000;
constexpr const char* kind_names[] = {"float", "int32", "int16"};
constexpr const char* mode_names[] = {"angle", "rate"};

// A double holds all three kinds exactly. Floats that are NaN or infinite read as 0, so they can't
// upset the arithmetic.
double read_kind(const std::uint8_t* at, std::uint8_t kind) {
    if (kind == 2) {
        std::int16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    if (kind == 1) {
        std::int32_t v;
        std::memcpy(&v, at, 4);
        return v;
    }
    float f;
    std::memcpy(&f, at, 4);
    return std::isfinite(f) ? f : 0.0;
}

std::string hex(std::uint32_t address) {
    std::ostringstream out;
    out << std::hex << address;
    return out.str();
}

}  // namespace

// Builds the first candidate list from two consecutive moving frames. It needs a snapshot and a
// nonzero x, which update ensures by demanding at least 1.5 degrees for both frames.
void FindCameraTracker::start(const std::uint8_t* ram, std::uint32_t size, float x) {
    candidates_.clear();
    for (std::uint8_t kind = 0; kind < 3; ++kind) {
        const std::uint32_t step = kind == 2 ? 2 : 4;
        const bool integer = kind != 0;
        const std::size_t first = candidates_.size();
        // The snapshot is read up to the same size, so size must not grow between the two frames.
        for (std::uint32_t offset = 0; offset + step <= size; offset += step) {
            const double h = read_kind(snapshot_.data() + offset, kind);
            const double g = read_kind(ram + offset, kind);
            if (g != h) {
                // An angle word changes in proportion to the motion: going from 100 to 104 over 2
                // degrees gives 2 per degree. Integers need at least 3 units per degree, since
                // rounding would drown a finer scale.
                const double d = (g - h) / x;
                if (std::isfinite(d) && std::fabs(d) >= 0.001 && std::fabs(d) <= 1000000.0 &&
                    (!integer || std::fabs(d) >= 3.0)) {
                    candidates_.push_back({offset, kind, 0, d, g, 0});
                }
            }
            if (g != 0.0 && h != 0.0) {
                const double t = g / x;
                // A rate word is itself proportional to the motion, so its ratio must agree within
                // 5 percent across both frames: 6 at 2 degrees and 9 at 3 degrees both give 3. One
                // word can be listed in both modes.
                if (std::isfinite(t) && std::fabs(t) >= 0.001 && std::fabs(t) <= 1000000.0 &&
                    (!integer || std::fabs(t) >= 3.0) && std::fabs(t - h / snapshot_motion_) <= std::fabs(t) * 0.05) {
                    candidates_.push_back({offset, kind, 1, t, g, 0});
                }
            }
        }
        if (candidates_.size() - first > too_many) {
            // Candidates of one kind are appended as a block, so cutting back to first removes
            // that kind alone.
            candidates_.resize(first);
            std::cout << "[find-camera] " << name_ << ": too many " << kind_names[kind]
                      << " words matched to mean anything; that kind is dropped for this attempt\n";
        }
    }
    started_ = true;
    moving_frames_ = 1;
    snapshot_taken_ = false;
    snapshot_ = {};
    std::cout << "[find-camera] " << name_ << " attempt " << attempt_ << " (" << x << " deg): " << candidates_.size()
              << " candidates\n";
}

// Handles one frame of motion x, in degrees. Frames during the cooldown and frames without usable
// motion leave the candidates untouched.
void FindCameraTracker::update(const std::uint8_t* ram, std::uint32_t size, float x, std::uint32_t base,
                               const WriteWatch& watch) {
    if (cooldown_ > 0) {
        --cooldown_;
        return;
    }
    const float ax = std::fabs(x);
    // Starting needs a larger movement than continuing, because the scale is measured from it.
    // More than 40 degrees in a frame is ignored, and a NaN fails the comparison and counts as
    // still.
    const bool moving = ax <= 40.0f && ax >= (started_ ? 0.3f : 1.5f);
    if (!moving) {
        if (!started_) {
            // The snapshot must come from the frame directly before the start, so a still frame
            // makes it useless.
            snapshot_taken_ = false;
            snapshot_ = {};
        }
        return;
    }
    const std::size_t before = candidates_.size();
    if (!started_) {
        if (!snapshot_taken_) {
            snapshot_.assign(ram, ram + size);
            snapshot_taken_ = true;
            snapshot_motion_ = x;
            return;
        }
        start(ram, size, x);
    } else {
        std::vector<CameraCandidate> kept;
        kept.reserve(candidates_.size());
        for (CameraCandidate c : candidates_) {
            const double v = read_kind(ram + c.offset, c.kind);
            // Movement this small is not used to judge, but the value is refreshed so that the
            // next difference spans one frame only.
            if (ax < 1.5f) {
                c.value = v;
                kept.push_back(c);
                continue;
            }
            const double expected = x * c.per_degree;
            // With 2 per degree and a turn of 3, a float should change by 6 and may be off by
            // about 0.18. Integers get 1.5 more for rounding.
            const double tolerance = (c.kind != 0 ? 1.5 : 0.00001) + std::fabs(expected) * 0.03;
            // For a rate the previous reading may match as well, which keeps a word that shows the
            // motion one frame early.
            const bool pass = c.mode == 1
                                  ? (std::fabs(v - expected) <= tolerance || std::fabs(c.value - expected) <= tolerance)
                                  : std::fabs(v - c.value - expected) <= tolerance;
            if (pass) {
                // A match takes back one earlier miss. The candidate goes when its count reaches
                // three, so a single odd frame doesn't lose the right word.
                if (c.misses > 0) --c.misses;
                c.value = v;
                kept.push_back(c);
            } else if (++c.misses < 3) {
                kept.push_back(c);
            }
        }
        candidates_ = std::move(kept);
        ++moving_frames_;
    }
    if (moving_frames_ > 3 && candidates_.size() > 20000) {
        std::cout << "[find-camera] " << name_ << ": " << candidates_.size() << " still standing after "
                  << moving_frames_ << " frames, so that movement could not tell them apart; starting over\n";
        // Emptying the list leads into the restart below.
        candidates_.clear();
    }
    // watching_ is not reset by a restart, so each tracker aims the watch at most once.
    if (!watching_ && !candidates_.empty() && candidates_.size() <= 6) {
        const CameraCandidate& c = candidates_.front();
        std::cout << "[find-camera] " << name_ << ": watching guest writes to 0x" << hex(base + c.offset) << " ("
                  << kind_names[c.kind] << " " << mode_names[c.mode] << ")\n"
                  << std::flush;
        watch(base + c.offset, c.kind == 2 ? 2 : 4);
        watching_ = true;
    }
    if (candidates_.size() != before) {
        std::cout << "[find-camera] " << name_ << " after " << moving_frames_ << " moving frames (" << x
                  << " deg): " << candidates_.size() << " left\n";
        if (candidates_.size() < 65) {
            for (const CameraCandidate& c : candidates_) {
                std::cout << "[find-camera]   " << name_ << " " << kind_names[c.kind] << " " << mode_names[c.mode]
                          << " at 0x" << hex(base + c.offset) << std::setprecision(8) << " value=" << c.value
                          << " per-degree=" << c.per_degree << std::setprecision(6) << "\n";
            }
        }
    }
    // After the last permitted attempt started_ stays true with an empty list, so no further
    // search begins.
    if (candidates_.empty() && attempt_ < 200) {
        started_ = false;
        snapshot_taken_ = false;
        cooldown_ = 180;
        ++attempt_;
        std::cout << "[find-camera] " << name_ << ": that one said nothing; waiting for another\n";
    }
    std::cout << std::flush;
}

void FindCameraTracker::report(std::ostream& out, std::uint32_t base) const {
    out << "# " << name_ << ": " << candidates_.size() << " words still tracking, after " << moving_frames_
        << " moving frames\n";
    out << std::setprecision(10);
    for (const CameraCandidate& c : candidates_) {
        out << name_ << " " << kind_names[c.kind] << " " << mode_names[c.mode] << " 0x" << hex(base + c.offset)
            << " value=" << c.value << " per_degree=" << c.per_degree << "\n";
    }
}

// The watch is called without a check, so it must hold a callable.
CameraSearch::CameraSearch(WriteWatch watch) : watch_(std::move(watch)) {}

// Tracks words equal to an entry of the view's rotation. The first call scans all of RAM and later
// calls only thin out the list, which is not refilled if it runs empty.
void CameraSearch::basis(const std::uint8_t* ram, std::uint32_t size, std::uint32_t base,
                         const std::array<float, 16>& view) {
    // These indices pick the 3x3 rotation out of the 16 numbers and skip the rest.
    constexpr int rotation[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    const auto matches = [&](std::uint32_t offset, int entry) {
        const float c = view[rotation[entry]];
        float w;
        std::memcpy(&w, ram + offset, 4);
        // Entries near zero would match far too many words, so below 0.05 nothing matches, and a
        // word tied to such an entry collects a miss that frame.
        return std::fabs(c) >= 0.05f && std::isfinite(w) && std::fabs(w - c) <= std::fabs(c) * 0.00001f;
    };
    const std::size_t before = basis_offsets_.size();
    if (!basis_started_) {
        for (std::uint32_t offset = 0; offset + 4 <= size; offset += 4) {
            for (int entry = 0; entry < 9; ++entry) {
                if (matches(offset, entry)) {
                    basis_offsets_.push_back(offset);
                    basis_entry_.push_back(static_cast<std::uint8_t>(entry));
                    basis_misses_.push_back(0);
                    // A word is tied to the first entry it equals, even if another has the same
                    // value.
                    break;
                }
            }
        }
        basis_started_ = true;
        basis_frames_ = 1;
        std::cout << "[find-camera] basis: " << basis_offsets_.size() << " words hold one of the camera's own numbers\n";
    } else {
        std::size_t kept = 0;
        // The three lists are compacted in place and in step. kept never passes i, so no unread
        // element is overwritten. A word is dropped when its misses reach four.
        for (std::size_t i = 0; i < basis_offsets_.size(); ++i) {
            std::uint8_t misses = basis_misses_[i];
            if (matches(basis_offsets_[i], basis_entry_[i])) {
                if (misses > 0) --misses;
            } else if (++misses > 3) {
                continue;
            }
            basis_offsets_[kept] = basis_offsets_[i];
            basis_entry_[kept] = basis_entry_[i];
            basis_misses_[kept] = misses;
            ++kept;
        }
        basis_offsets_.resize(kept);
        basis_entry_.resize(kept);
        basis_misses_.resize(kept);
        ++basis_frames_;
        if (kept != before) {
            std::cout << "[find-camera] basis after " << basis_frames_ << " frames: " << kept << " left\n";
            if (kept < 65) {
                for (std::size_t i = 0; i < kept; ++i) {
                    std::cout << "[find-camera]   basis entry " << unsigned{basis_entry_[i]} << " at 0x"
                              << hex(base + basis_offsets_[i]) << "\n";
                }
            }
        }
    }
    if (!basis_watching_ && !basis_offsets_.empty() && basis_offsets_.size() <= 6) {
        std::cout << "[find-camera] basis: watching guest writes to 0x" << hex(base + basis_offsets_.front())
                  << "\n"
                  << std::flush;
        watch_(base + basis_offsets_.front(), 4);
        basis_watching_ = true;
    }
}

void CameraSearch::write_report(std::uint32_t base) {
    const std::filesystem::path path = environment_path("ZORVIK_FIND_CAMERA_OUT");
    if (path.empty()) return;
    std::ostringstream out;
    yaw_.report(out, base);
    pitch_.report(out, base);
    // Before the first attempt the report is due every frame; unchanged
    // text is not written again.
    if (out.str() == last_report_) return;
    // The text is remembered even if the write fails, so the same failure is not printed again
    // every frame.
    last_report_ = out.str();
    std::string error;
    if (!vosk::platform::write_file_atomic(path, last_report_, &error)) {
        std::cout << "[find-camera] cannot write the report: " << error << "\n";
    }
}

void CameraSearch::frame(const std::uint8_t* ram, std::uint32_t size, std::uint32_t base, float turn, float pitch,
                         const std::array<float, 16>& view) {
    if (!announced_) {
        announced_ = true;
        std::cout << "[find-camera] watching " << size / (1024 * 1024) << " MiB of guest RAM from 0x" << std::hex
                  << base << std::dec << ", as float, int32 and int16\n";
    }
    // The turn arrives per frame but the pitch as an absolute angle, so the difference is formed
    // here. The first frame has nothing to compare with and counts as still.
    const float pitch_change = has_previous_pitch_ ? pitch - previous_pitch_ : 0.0f;
    has_previous_pitch_ = true;
    previous_pitch_ = pitch;
    // While the camera rests, constant words would go on matching, so only moving frames are
    // compared.
    if (std::fabs(turn) >= 0.3f && std::fabs(turn) <= 40.0f) basis(ram, size, base, view);
    yaw_.update(ram, size, turn, base, watch_);
    pitch_.update(ram, size, pitch_change, base, watch_);
    if (yaw_.moving_frames() % 200 == 0 || pitch_.moving_frames() % 200 == 0) write_report(base);
    std::cout << std::flush;
}

}  // namespace zorvik::probe

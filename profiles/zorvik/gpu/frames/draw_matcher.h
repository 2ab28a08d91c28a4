#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "profiles/zorvik/gpu/frames/draw_summary.h"
#include "profiles/zorvik/gpu/frames/motion_blend.h"

namespace zorvik::gpu::interpolation {

// The result of pairing two frames' draws.
struct Matching {
    std::vector<kestle::s32> pairs;  // per older draw: newer index, -1 unpaired, -2 rejected
    u32 rejected = 0;                // pairs that moved too far on their own
    u32 rejected_shared = 0;         // of those, meshes with several newer instances
    float kept_up_to = 0.0f;
    float rejected_up_to = 0.0f;
    u32 repaired = 0;  // pairs changed by nearest-instance pairing
    u32 older_eligible = 0;
    u32 newer_eligible = 0;
    u32 matched = 0;
    bool camera_valid = false;
    float camera_angle = 0.0f;     // degrees
    float camera_distance = 0.0f;  // eye-space units
    Matrix camera{};               // older eye space to newer eye space
    const char* cut = nullptr;     // why the frames must not be blended
    bool continued = false;        // blended although past the base limits
};

struct CutThresholds {
    float min_match = 0.5f;
    float max_turn = 30.0f;
    float max_move = 200.0f;
    float continue_factor = 1.5f;
    float turn_allowance = 6.0f;
    float move_allowance = 60.0f;
    float max_continued_turn = 75.0f;
    float max_continued_move = 800.0f;
    float max_own_motion = 120.0f;  // 0 switches the guard off
    bool pair_nearest = true;
    u32 max_instances = 64;
};

// Pairs the draws of the older frame with the newer frame's by mesh key in
// drawing order, estimates the camera motion from the pairs, re-pairs
// repeated instances by nearness and decides whether the frames may be
// blended. Keeps its storage from frame to frame.
class Matcher {
public:
    struct Key {
        u32 vertex_address = 0;
        u32 index_address = 0;
        u32 vertex_type = 0;
        u32 texture_address = 0;
        u32 vertex_count = 0;
        u8 primitive = 0;
        bool operator==(const Key&) const = default;
    };

    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };

    struct Slot {
        Key key;
        kestle::s32 first_newer = -1;  // the slot is empty while this is negative
        kestle::s32 last_newer = -1;
        kestle::s32 cursor = -1;  // next newer instance to pair
        kestle::s32 newer_count = 0;
        kestle::s32 older_count = 0;
        kestle::s32 first_older = -1;
        kestle::s32 last_older = -1;
    };

    struct Candidate {
        float distance = 0.0f;  // squared
        u32 older = 0;          // positions in the slot's instance lists
        u32 newer = 0;
    };

    static Key key_of(const DrawSummary& s);
    static u64 hash_of(const DrawSummary& s);
    static std::array<float, 3> eye_translation_of(const DrawSummary& s);

    // The reference stays valid until the next call.
    const Matching& match(const std::vector<DrawSummary>& older, const std::vector<DrawSummary>& newer,
                          const CutThresholds& thresholds);

    // Back to the base limits of the cut rules.
    void forget_motion() { continuing = false; }

private:
    struct Sample {
        float angle = 0.0f;
        Matrix delta{};
    };

    void pair_nearest_instances(const std::vector<DrawSummary>& older, const std::vector<DrawSummary>& newer,
                                const CutThresholds& thresholds);
    void estimate_camera(const std::vector<DrawSummary>& older, const std::vector<DrawSummary>& newer,
                         const CutThresholds& thresholds);
    float predicted_squared(const DrawSummary& a, const DrawSummary& b) const;
    kestle::s32 find_slot(const Key& key, u64 hash) const;

    std::vector<Slot> slots;
    std::vector<kestle::s32> next_newer;
    std::vector<u8> shared;
    std::vector<kestle::s32> slot_of;
    std::vector<kestle::s32> next_older;
    std::vector<Candidate> candidates;
    std::vector<kestle::s32> older_list;
    std::vector<kestle::s32> newer_list;
    std::vector<kestle::s32> assignment;
    std::vector<u8> used;
    std::vector<u8> visited;
    std::vector<Sample> samples;
    std::vector<float> element_values;
    Matching result;
    bool continuing = false;
    float previous_angle = 0.0f;
    float previous_distance = 0.0f;
};

}  // namespace zorvik::gpu::interpolation

/*
 * Pairs the draws of two frames, estimates how the camera moved between them and decides whether
 * they can be blended or a cut lies between. Newer draws go into a hash table, older ones take
 * partners in drawing order, those pairs yield the camera motion, and the motion then repairs or
 * rejects doubtful pairs. Tables and result are members reused by every match, so the returned
 * reference holds one call's outcome only until the next. The last angle and distance also carry
 * over and can widen the next limits.
 */
#include "profiles/zorvik/gpu/frames/draw_matcher.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace zorvik::gpu::interpolation {
namespace {

using kestle::s32;

constexpr u64 hash_start = 0x14650FB0739D0383ull;
constexpr u64 hash_prime = 0x100000001B3ull;

// Folds the six fields in one after another, so their order matters. The product wraps at 64 bits.
u64 hash_key(const Matcher::Key& key) {
    u64 h = hash_start;
    for (u64 value : {u64{key.vertex_address}, u64{key.index_address}, u64{key.vertex_type},
                      u64{key.texture_address}, u64{key.vertex_count}, u64{key.primitive}}) {
        h = (h ^ value) * hash_prime;
    }
    return h;
}

// A derived summary already carries its hash. It must equal what hash_of gives, because draws with
// the same key but different hashes could start probing at different slots and miss each other.
u64 stored_hash(const DrawSummary& s) { return s.derived ? s.hash : Matcher::hash_of(s); }

std::array<float, 3> stored_eye(const DrawSummary& s) {
    return s.derived ? s.eye : Matcher::eye_translation_of(s);
}

// The 3x3 part and the translation: the elements the camera estimate compares.
constexpr std::array<int, 12> camera_elements{0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};

}  // namespace

std::size_t Matcher::KeyHash::operator()(const Key& key) const { return static_cast<std::size_t>(hash_key(key)); }

Matcher::Key Matcher::key_of(const DrawSummary& s) {
    return Key{s.vertex_address, s.index_address, s.vertex_type, s.texture_address, s.vertex_count, s.primitive};
}

u64 Matcher::hash_of(const DrawSummary& s) { return hash_key(key_of(s)); }

std::array<float, 3> Matcher::eye_translation_of(const DrawSummary& s) {
    const Matrix4& w = s.world;
    const Matrix4& v = s.view;
    std::array<float, 3> eye{};
    // The translation row of world times view, that is, where the object's origin lies in eye
    // space. With an identity view and a world translation of (10, 0, 0) the result is (10, 0, 0).
    for (int k = 0; k < 3; ++k) eye[k] = w[12] * v[k] + w[13] * v[4 + k] + w[14] * v[8 + k] + w[15] * v[12 + k];
    return eye;
}

// Returns the slot that holds the key, or the empty one where it would go; the caller tells them
// apart by first_newer. The mask works only because the table size is a power of two.
s32 Matcher::find_slot(const Key& key, u64 hash) const {
    const std::size_t mask = slots.size() - 1;
    // The low bits of the key hash depend only on the low bits of the key,
    // and mesh addresses are aligned: fold the high bits in before choosing
    // the first slot, or the probes cluster. Which slot a key lands in never
    // changes the pairing.
    const u64 mixed = (hash ^ (hash >> 29) ^ (hash >> 47)) * 0x9E3779B97F4A7C15ull;
    std::size_t at = static_cast<std::size_t>(mixed >> 32) & mask;
    // The table is at most half full, so an empty slot ends every probe.
    while (slots[at].first_newer >= 0 && !(slots[at].key == key)) at = (at + 1) & mask;
    return static_cast<s32>(at);
}

// Moves the older draw's eye position by the estimated camera motion and returns the squared
// distance to the newer one. An object that stands still in the world comes out near zero, so what
// remains is its own motion.
float Matcher::predicted_squared(const DrawSummary& a, const DrawSummary& b) const {
    const Matrix& c = result.camera;
    const std::array<float, 3> p = stored_eye(a);
    const std::array<float, 3> q = stored_eye(b);
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float moved = p[0] * c[k] + p[1] * c[4 + k] + p[2] * c[8 + k] + c[12 + k];
        const float d = moved - q[k];
        sum += d * d;
    }
    return sum;
}

const Matching& Matcher::match(const std::vector<DrawSummary>& older, const std::vector<DrawSummary>& newer,
                               const CutThresholds& t) {
    // The vector is taken out before the result is reset and then put back, so its storage is
    // reused from call to call.
    std::vector<s32> pairs = std::move(result.pairs);
    result = Matching{};
    pairs.assign(older.size(), -1);
    result.pairs = std::move(pairs);

    std::size_t eligible_newer = 0;
    for (const DrawSummary& s : newer) eligible_newer += s.eligible ? 1 : 0;
    // A power of two, at least 64 and at least twice the eligible newer draws: 100 of them give
    // 256 slots. Older draws only look keys up and add none.
    std::size_t size = 64;
    while (size < 2 * eligible_newer) size *= 2;
    slots.assign(size, Slot{});
    next_newer.assign(newer.size(), -1);

    for (std::size_t i = 0; i < newer.size(); ++i) {
        const DrawSummary& s = newer[i];
        if (!s.eligible) continue;
        ++result.newer_eligible;
        const Key key = key_of(s);
        Slot& slot = slots[find_slot(key, stored_hash(s))];
        const s32 index = static_cast<s32>(i);
        // Draws with the same key form a chain in drawing order through next_newer. The cursor
        // marks the next instance of the chain that has no partner yet.
        if (slot.first_newer < 0) {
            slot.key = key;
            slot.first_newer = index;
            slot.cursor = index;
        } else {
            next_newer[slot.last_newer] = index;
        }
        slot.last_newer = index;
        ++slot.newer_count;
    }

    shared.assign(older.size(), 0);
    slot_of.assign(older.size(), -1);
    next_older.assign(older.size(), -1);
    for (std::size_t j = 0; j < older.size(); ++j) {
        const DrawSummary& s = older[j];
        if (!s.eligible) continue;
        ++result.older_eligible;
        const s32 at = find_slot(key_of(s), stored_hash(s));
        Slot& slot = slots[at];
        // An empty slot means no newer draw has this key; the draw keeps -1 and joins no chain.
        if (slot.first_newer < 0) continue;
        const s32 index = static_cast<s32>(j);
        slot_of[j] = at;
        if (slot.first_older < 0) {
            slot.first_older = index;
        } else {
            next_older[slot.last_older] = index;
        }
        slot.last_older = index;
        ++slot.older_count;
        // Marked for every instance, paired or not: nearest-instance pairing
        // may give a partner to one left over in drawing order.
        shared[j] = slot.first_newer != slot.last_newer ? 1 : 0;
        // With three older and two newer instances, the first two pair up in order, the cursor
        // runs out and the third stays at -1.
        if (slot.cursor >= 0) {
            result.pairs[j] = slot.cursor;
            slot.cursor = next_newer[slot.cursor];
            ++result.matched;
        }
    }

    // Needs the drawing-order pairs made above, and both steps after it need the camera found
    // here.
    estimate_camera(older, newer, t);

    if (result.camera_valid && t.pair_nearest) pair_nearest_instances(older, newer, t);

    if (result.camera_valid && t.max_own_motion > 0.0f) {
        for (std::size_t j = 0; j < older.size(); ++j) {
            const s32 partner = result.pairs[j];
            if (partner < 0) continue;
            const float d = std::sqrt(predicted_squared(older[j], newer[partner]));
            // One newer instance means the pair cannot be a mix-up; whatever
            // moved it, it is the same object.
            if (d > t.max_own_motion && shared[j]) {
                // A value of -2 tells a rejected pair from -1, a draw without partner. The matched
                // count is not lowered, so rejections do not push the frame towards a cut.
                result.pairs[j] = -2;
                ++result.rejected;
                ++result.rejected_shared;
                result.rejected_up_to = std::max(result.rejected_up_to, d);
            } else {
                result.kept_up_to = std::max(result.kept_up_to, d);
            }
        }
    }

    float turn = t.max_turn;
    float travel = t.max_move;
    if (continuing) {
        // After a blended pair of frames the limit follows the last motion, but never drops below
        // the fixed one. With max_turn 10, factor 2, allowance 1, a ceiling of 20 and a last turn
        // of 12, the sum is 25 and the limit becomes 20.
        turn = std::min(std::max(t.continue_factor * previous_angle + t.turn_allowance, t.max_turn),
                        std::max(t.max_turn, t.max_continued_turn));
        travel = std::min(std::max(t.continue_factor * previous_distance + t.move_allowance, t.max_move),
                          std::max(t.max_move, t.max_continued_move));
    }

    // Measured against the fuller frame: with 100 older and 80 newer draws and min_match 0.5,
    // fewer than 50 matches are a cut.
    const float most = static_cast<float>(std::max(result.newer_eligible, result.older_eligible));
    if (result.newer_eligible == 0 || result.matched == 0) {
        result.cut = "nothing to blend";
    } else if (most * t.min_match > static_cast<float>(result.matched)) {
        result.cut = "few draws match";
    } else if (result.camera_valid && result.camera_angle > turn) {
        result.cut = "camera turned";
    } else if (result.camera_valid && result.camera_distance > travel) {
        result.cut = "camera moved";
    }
    // True when only the widened limits let this motion through.
    result.continued = result.cut == nullptr && result.camera_valid &&
                       (result.camera_angle > t.max_turn || result.camera_distance > t.max_move);
    // A cut returns the next call to the fixed limits.
    continuing = result.cut == nullptr;
    previous_angle = result.camera_valid ? result.camera_angle : 0.0f;
    previous_distance = result.camera_valid ? result.camera_distance : 0.0f;
    return result;
}

// For an object at rest, the newer view and world times the inverse of the older ones leaves just
// the camera's motion. Moving objects give other matrices, so the sample closest to the median
// wins. Without a usable sample the camera stays invalid, and match skips the repair, the
// rejection and the camera cuts.
void Matcher::estimate_camera(const std::vector<DrawSummary>& older, const std::vector<DrawSummary>& newer,
                              const CutThresholds& t) {
    samples.clear();
    // Thins out large frames: 1000 matches give a stride of 3 and at most 334 samples.
    const u32 stride = std::max<u32>(result.matched / 256, 1);
    u32 seen = 0;
    const Matrix identity = identity_matrix();
    for (std::size_t j = 0; j < older.size(); ++j) {
        const s32 partner = result.pairs[j];
        if (partner < 0) continue;
        if (seen++ % stride != 0) continue;
        const DrawSummary& a = older[j];
        const DrawSummary& b = newer[partner];
        Matrix inverse_older{};
        if (!affine_inverse(multiply(a.view, a.world), inverse_older)) continue;
        const Matrix newer_view = multiply(b.view, b.world);
        Matrix unused{};
        // The inverse itself is not needed; the test drops draws whose newer matrix is collapsed
        // and would give a useless motion.
        if (!affine_inverse(newer_view, unused)) continue;
        Sample sample;
        sample.delta = multiply(newer_view, inverse_older);
        // Overflowed matrices would poison the medians and their ordering.
        if (!std::all_of(sample.delta.begin(), sample.delta.end(), [](float v) { return std::isfinite(v); })) {
            continue;
        }
        sample.angle = rotation_angle_degrees(sample.delta, identity);
        samples.push_back(sample);
    }
    if (samples.empty()) return;

    std::array<float, 12> median{};
    for (std::size_t e = 0; e < camera_elements.size(); ++e) {
        element_values.clear();
        for (const Sample& sample : samples) element_values.push_back(sample.delta[camera_elements[e]]);
        // For an even count this is the upper middle: of four values, the third smallest. The
        // selection reorders the list, which is refilled for every element.
        const auto middle = element_values.begin() + static_cast<std::ptrdiff_t>(element_values.size() / 2);
        std::nth_element(element_values.begin(), middle, element_values.end());
        median[e] = *middle;
    }
    // Brings translation differences to the scale of the rotation elements. The floor of 1 keeps a
    // tiny or zero max_move from blowing up the cost.
    const float move_scale = std::max(t.max_move, 1.0f);
    std::size_t best = 0;
    float best_cost = 0.0f;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float cost = 0.0f;
        for (std::size_t e = 0; e < camera_elements.size(); ++e) {
            const float d = std::fabs(samples[i].delta[camera_elements[e]] - median[e]);
            // The first nine entries are the 3x3 part, the last three the translation.
            cost += e < 9 ? d : d / move_scale;
        }
        if (i == 0 || cost < best_cost) {
            best = i;
            best_cost = cost;
        }
    }
    // A real sample is used because medians taken element by element need not form a valid
    // rotation together.
    const Sample& chosen = samples[best];
    result.camera_valid = true;
    result.camera_angle = chosen.angle;
    result.camera = chosen.delta;
    result.camera_distance = std::sqrt(chosen.delta[12] * chosen.delta[12] + chosen.delta[13] * chosen.delta[13] +
                                       chosen.delta[14] * chosen.delta[14]);
}

// Drawing order can swap identical objects when the game sorts or drops some. For each key with
// several instances, this pairs them again by distance after the camera's motion is taken out.
void Matcher::pair_nearest_instances(const std::vector<DrawSummary>& older, const std::vector<DrawSummary>& newer,
                                     const CutThresholds& t) {
    visited.assign(slots.size(), 0);
    // Clamped so that the cast to a signed number cannot turn negative.
    const s32 limit = static_cast<s32>(std::min<u32>(t.max_instances, 0x7FFFFFFF));
    for (std::size_t j = 0; j < older.size(); ++j) {
        const s32 at = slot_of[j];
        if (at < 0 || visited[at]) continue;
        visited[at] = 1;
        const Slot& slot = slots[at];
        if (slot.newer_count < 2 && slot.older_count < 2) continue;
        // The work grows with the product of both counts: 64 by 64 instances already make 4096
        // candidates. Larger groups keep their drawing-order pairs.
        if (slot.newer_count > limit || slot.older_count > limit) continue;

        if (slot.newer_count == slot.older_count) {
            bool keep = true;
            for (s32 a = slot.first_older; a >= 0; a = next_older[a]) {
                const s32 partner = result.pairs[a];
                // The distance is squared, so 1.0 means one unit. If every instance has a partner
                // that close, the existing pairs stay and the sort is saved.
                if (partner < 0 || predicted_squared(older[a], newer[partner]) > 1.0f) {
                    keep = false;
                    break;
                }
            }
            if (keep) continue;
        }

        older_list.clear();
        for (s32 a = slot.first_older; a >= 0; a = next_older[a]) older_list.push_back(a);
        newer_list.clear();
        for (s32 b = slot.first_newer; b >= 0; b = next_newer[b]) newer_list.push_back(b);
        candidates.clear();
        for (std::size_t a = 0; a < older_list.size(); ++a) {
            for (std::size_t b = 0; b < newer_list.size(); ++b) {
                float distance = predicted_squared(older[older_list[a]], newer[newer_list[b]]);
                // NaN would break the ordering of the sort; such a pair is simply the farthest.
                if (std::isnan(distance)) distance = std::numeric_limits<float>::infinity();
                candidates.push_back(Candidate{distance, static_cast<u32>(a), static_cast<u32>(b)});
            }
        }
        // Ties are settled by index, so equal distances give the same pairing on every run.
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
            if (x.distance != y.distance) return x.distance < y.distance;
            if (x.older != y.older) return x.older < y.older;
            return x.newer < y.newer;
        });
        assignment.assign(older_list.size(), -1);
        used.assign(newer_list.size(), 0);
        const std::size_t wanted = std::min(older_list.size(), newer_list.size());
        std::size_t made = 0;
        for (const Candidate& c : candidates) {
            if (made == wanted) break;
            // Closest pairs are taken first, each instance once. Older draws at 0 and 10 with
            // newer ones at 9 and 1 pair as 0 with 1 and 10 with 9. This does not promise the
            // smallest total distance.
            if (assignment[c.older] != -1 || used[c.newer]) continue;
            assignment[c.older] = newer_list[c.newer];
            used[c.newer] = 1;
            ++made;
        }
        for (std::size_t a = 0; a < older_list.size(); ++a) {
            s32& entry = result.pairs[older_list[a]];
            if (entry == assignment[a]) continue;
            // A draw may lose its partner to another one, so both directions are counted. The sum
            // over a group stays the same, since both pairings fill the smaller side completely.
            if (entry >= 0) --result.matched;
            if (assignment[a] >= 0) ++result.matched;
            entry = assignment[a];
            ++result.repaired;
        }
    }
}

}  // namespace zorvik::gpu::interpolation

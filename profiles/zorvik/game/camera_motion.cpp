/*
 * Holds camera input in one process-wide accumulator until it is taken. Direct turns are summed
 * per source, while advance turns the rates of all sources into a single shared turn. take()
 * returns everything and clears it.
 */
#include "profiles/zorvik/game/camera_motion.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zorvik::camera {

namespace {

constexpr Source source_count = 4;
// A long stall (loading, a debugger) must not spin the camera round.
constexpr float longest_step = 0.1f;

struct Accumulators {
    std::array<Rate, source_count> rates{};
    std::array<Turn, source_count> turns{};
    // Integrated rates land here and not in turns, so peek and take of one source never include
    // them.
    Turn rate_turn{};
};

Accumulators& acc() {
    static Accumulators a;
    return a;
}

void add(Turn& into, const Turn& t) {
    into.x += t.x;
    into.y += t.y;
    into.x_moved |= t.x_moved;
    into.y_moved |= t.y_moved;
}

}  // namespace

void add_motion(Source s, float dx, float dy) {
    // A single NaN or infinity would spoil the sum until it is next cleared.
    if (s >= source_count || !std::isfinite(dx) || !std::isfinite(dy)) return;
    Turn& t = acc().turns[s];
    t.x += dx;
    t.y += dy;
    // The flag records movement even when the sum cancels, as with +2 followed by -2.
    t.x_moved |= dx != 0.0f;
    t.y_moved |= dy != 0.0f;
}

void set_rate(Source s, float x, float y) {
    if (s >= source_count) return;
    // NaN is not a rate; it stays at rest.
    acc().rates[s] = Rate{std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f),
                          std::isnan(y) ? 0.0f : std::clamp(y, -1.0f, 1.0f)};
}

Rate rate(Source s) { return s < source_count ? acc().rates[s] : Rate{}; }

void advance(float seconds, float degrees_per_second) {
    if (!std::isfinite(seconds) || !(seconds > 0.0f)) return;
    Accumulators& a = acc();
    // At rate 0.5 and 120 degrees per second, a stall of 0.5 s counts as 0.1 s and adds 6 degrees.
    const float step = std::min(seconds, longest_step) * degrees_per_second;
    for (const Rate& r : a.rates) {
        a.rate_turn.x_moved |= r.x != 0.0f;
        a.rate_turn.y_moved |= r.y != 0.0f;
        a.rate_turn.x += r.x * step;
        a.rate_turn.y += r.y * step;
    }
}

Turn peek(Source s) { return s < source_count ? acc().turns[s] : Turn{}; }

Turn take(Source s) {
    if (s >= source_count) return Turn{};
    Turn t = acc().turns[s];
    acc().turns[s] = Turn{};
    return t;
}

Turn take() {
    Accumulators& a = acc();
    Turn sum = a.rate_turn;
    for (const Turn& t : a.turns) add(sum, t);
    discard();
    return sum;
}

void discard() {
    Accumulators& a = acc();
    a.rate_turn = Turn{};
    a.turns.fill(Turn{});
}

void reset() { acc() = Accumulators{}; }

}  // namespace zorvik::camera

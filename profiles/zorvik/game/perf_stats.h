#pragma once

// One process-wide measurement of frames and seconds of play. The frame
// hook, the kernel's pacing, the GE front end and the renderer feed it; each
// second becomes a Summary for the overlay, the "[perf]" line and the
// developer reports.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

// The split timing, path alternation and target-copy counting that the
// renderer calls come from the counters interface it owns.
#include "profiles/zorvik/game/perf/perf_counters.h"

namespace zorvik::perf {

enum class Stall : std::uint8_t {
    fence = 0,
    acquire = 1,
    submit = 2,
    present = 3,
    upload = 4,
    evict = 5,
    readback = 6,
    idle = 7,
    pacing = 8,
    copy = 9,
    store = 10,
    pipeline = 11,
    decode = 12,
};
inline constexpr std::size_t stall_kinds = 13;
inline constexpr std::size_t split_count = 22;
inline constexpr std::size_t history_size = 192;

const char* stall_name(Stall stall);

struct Options {
    bool log = false;
    bool overlay = false;
};
// From `video.performance`: 1 overlay, 2 both, 3 log only, else neither.
Options options_for(int performance);

struct Summary {
    bool valid = false;
    std::uint64_t seconds = 0;
    double fps = 0;
    double game_fps = 0;
    double speed = 0;
    double lists_per_second = 0;
    double draws = 0;
    double recorded_draws = 0;
    double render_passes = 0;
    double cleared_passes = 0;
    double target_copies = 0;
    double present_avg_ms = 0;
    double present_max_ms = 0;
    double guest_ms = 0;
    double render_ms = 0;
    double wait_ms = 0;
    double pacing_ms = 0;
    double overlay_ms = 0;
    double frame_rate = 0;
    double requested_frame_rate = 0;
    bool gpu_shown = false;
    double gpu_avg_ms = 0;
    double gpu_max_ms = 0;
    std::string display_name = "none";
    std::uint32_t display_width = 0;
    std::uint32_t display_height = 0;
    float refresh_hz = 0;
    double vertex_mib = 0;
    double index_mib = 0;
};

// The developer switches, read once from the environment for the process.
struct Switches {
    bool trace_stalls = false;          // ZORVIK_TRACE_STALLS
    double slow_frame_ms = 40;          // ZORVIK_TRACE_STALLS_MS when a number above 0
    bool trace_render = false;          // ZORVIK_TRACE_RENDER
    std::optional<std::string> alternate;  // ZORVIK_PERF_ALTERNATE
};
Switches switches_from_environment();
// The threshold of the slow-frame line from the text of ZORVIK_TRACE_STALLS_MS.
double slow_frame_threshold(const char* text);

using Clock = std::function<std::chrono::steady_clock::time_point()>;
using Nanos = std::chrono::nanoseconds;

// One measurement. The process has one (statistics()); tests make their own
// with an injected clock, switches, setting and output.
class Statistics {
public:
    Statistics(Clock clock, Switches switches, std::function<int()> performance, std::ostream& out);
    ~Statistics();
    Statistics(const Statistics&) = delete;
    Statistics& operator=(const Statistics&) = delete;

    void add_render_time(Nanos d);
    void add_wait_time(Nanos d, Stall kind);
    void note_stall(Stall kind, Nanos d);
    void add_pacing_time(Nanos d);
    void add_overlay_time(Nanos d);
    void add_gpu_time(double ms);
    void set_gpu_time_unavailable();
    void count_display_list();
    void count_draw();
    void count_recorded_draws(std::uint32_t n);
    void count_render_pass();
    void count_cleared_pass();
    void count_target_copy();
    void note_frame_space(std::uint64_t vertex_bytes, std::uint64_t index_bytes);
    void count_present();
    void set_display_info(std::string name, std::uint32_t width, std::uint32_t height, float refresh_hz);
    void set_frame_rate_info(double rate, double requested);

    void end_frame(std::uint64_t guest_us, bool count_present_too);
    void restart_measurement();
    const Summary& last_second() const;
    const std::array<float, history_size>& frame_history() const;
    std::uint64_t history_cursor() const;
    Options options() const;

    bool split_enabled() const;
    std::uint64_t split_ticks() const;
    void add_split(Split split, std::uint64_t ticks);
    bool alternate_off(NewPath path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The process's measurement: steady clock, the environment, the settings
// record and standard output.
Statistics& statistics();
// Installs the process's measurement as the renderer's counters.
void install_counters();
// What the renderer's frame-rate governor takes of a reported second: its
// serial, the game speed and the spare (paced) milliseconds per frame; false
// before the first second.
bool second_for_governor(const Summary& summary, std::uint64_t& serial, double& speed, double& spare_ms);

// The process-wide operations (emulation thread).
inline void add_render_time(Nanos d) { statistics().add_render_time(d); }
inline void add_wait_time(Nanos d, Stall kind) { statistics().add_wait_time(d, kind); }
inline void note_stall(Stall kind, Nanos d) { statistics().note_stall(kind, d); }
inline void add_pacing_time(Nanos d) { statistics().add_pacing_time(d); }
inline void add_overlay_time(Nanos d) { statistics().add_overlay_time(d); }
inline void add_gpu_time(double ms) { statistics().add_gpu_time(ms); }
inline void set_gpu_time_unavailable() { statistics().set_gpu_time_unavailable(); }
inline void count_display_list() { statistics().count_display_list(); }
// count_draw and count_recorded_draws: the renderer's (gpu/perf_counters.h), through the installed counters.
inline void count_render_pass() { statistics().count_render_pass(); }
inline void count_cleared_pass() { statistics().count_cleared_pass(); }
inline void note_frame_space(std::uint64_t v, std::uint64_t i) { statistics().note_frame_space(v, i); }
inline void count_present() { statistics().count_present(); }
inline void set_display_info(std::string name, std::uint32_t w, std::uint32_t h, float hz) {
    statistics().set_display_info(std::move(name), w, h, hz);
}
inline void set_frame_rate_info(double rate, double requested) { statistics().set_frame_rate_info(rate, requested); }
inline void end_frame(std::uint64_t guest_us, bool count_present_too) {
    statistics().end_frame(guest_us, count_present_too);
}
inline void restart_measurement() { statistics().restart_measurement(); }
inline const Summary& last_second() { return statistics().last_second(); }
inline const std::array<float, history_size>& frame_history() { return statistics().frame_history(); }
inline std::uint64_t history_cursor() { return statistics().history_cursor(); }
inline Options options() { return statistics().options(); }

}  // namespace zorvik::perf

#pragma once

#include <cstdint>

namespace zorvik::perf {

// Render split counters of the "[render-split]" report.
enum class Split : std::uint8_t {
    lists = 0,
    decode = 1,
    draw = 2,
    texture = 3,
    record = 4,
    summary = 5,
    interp = 6,
    replay = 7,
    present = 8,
    writeback = 9,
    prep = 10,
    state = 11,
    upload = 12,
    merge = 13,
    target = 14,
    viewport = 15,
    poll = 16,
    lighting = 17,
    framebuffer = 18,
    setup = 19,
    matrix = 20,
    raw_state = 21,
};

// Fast paths that the performance statistics may switch off in alternate
// seconds for comparison.
enum class NewPath : std::uint8_t {
    direct = 0,
    lookup = 1,
    reuse = 2,
    merge = 3,
    store = 4,
    decode = 5,
    alpha = 6,
    uploads = 7,
    clearload = 8,
    gpudecode = 9,
    texturedecode = 10,
};

// What the graphics front end feeds to and asks of the performance
// statistics. Every default does nothing, so the front end runs without
// them; the statistics install their own implementation at start-up.
class Counters {
public:
    virtual ~Counters() = default;
    virtual bool split_enabled() const { return false; }
    virtual std::uint64_t split_ticks() const { return 0; }
    virtual void add_split(Split, std::uint64_t) {}
    virtual bool alternate_off(NewPath) const { return false; }
    // A stall of the emulation thread on the renderer (kind 11: a pipeline made on demand).
    virtual void note_stall(std::uint32_t /*kind*/, std::uint64_t /*ns*/) {}
    // A wait of the emulation thread counted under its stall kind (4 upload, 5 evict, 6 readback, 7 idle).
    virtual void add_wait_time(std::uint32_t /*kind*/, std::uint64_t /*ns*/) {}
    // One copy between render targets or out of one.
    virtual void count_target_copy() {}
    // The swapchain now in use: present mode name, size and display refresh rate.
    virtual void note_swapchain(const char* /*present_mode*/, std::uint32_t /*width*/, std::uint32_t /*height*/,
                                float /*refresh_hz*/) {}
    // Draws submitted to the renderer, and Vulkan draws recorded for them.
    virtual void count_draw() {}
    virtual void count_recorded_draws(std::uint32_t /*n*/) {}
    // Bytes of the vertex and index rings one frame region used.
    virtual void note_frame_space(std::uint64_t /*vertex_bytes*/, std::uint64_t /*index_bytes*/) {}
    // Time the emulation thread waited for the GPU (fences of earlier work).
    virtual void note_wait(std::uint64_t /*ns*/) {}
    // The GPU time of one finished frame.
    virtual void note_gpu_ms(double /*ms*/) {}
    // GPU time cannot be measured on this device or in this mode.
    virtual void note_gpu_time_unavailable() {}
    // The frame hook: one flip ended at this guest clock (microseconds);
    // `presented` when the frame was presented directly.
    virtual void end_frame(std::uint64_t /*guest_us*/, bool /*presented*/) {}
    // Host time the emulation thread spent on the frame's rendering.
    virtual void add_render_time(std::uint64_t /*ns*/) {}
    // A pause (menu, renderer restart) that must not count as a frame.
    virtual void restart_measurement() {}
    // Counts of the frame and the second.
    virtual void count_display_list() {}
    virtual void count_render_pass() {}
    virtual void count_cleared_pass() {}
    // One present on the frame-interpolation road (the frame hook counts direct ones).
    virtual void count_present() {}
    // Time the kernel slept to pace the game, and time spent on the overlay.
    virtual void add_pacing_time(std::uint64_t /*ns*/) {}
    virtual void add_overlay_time(std::uint64_t /*ns*/) {}
    // Frame interpolation's rate and the requested one; (0, 0) while it is off.
    virtual void note_frame_rate(double /*rate*/, double /*requested*/) {}
    // The last finished performance second: its serial (0 before any), the
    // game speed as a fraction of real time and the spare ms per game frame.
    virtual bool last_second(std::uint64_t& /*serial*/, double& /*speed*/, double& /*spare_ms*/) const {
        return false;
    }
    // Whether the performance overlay is wanted, and its 196 x 72 picture.
    virtual bool overlay_wanted() const { return false; }
    virtual void draw_overlay(std::uint32_t* /*pixels*/) {}
};

// Installs the process's counters (emulation thread, before any GE work);
// null restores the default. The object must outlive every later use.
void install_counters(Counters* counters);
Counters& counters();

inline bool split_enabled() { return counters().split_enabled(); }
inline std::uint64_t split_ticks() { return counters().split_ticks(); }
inline void add_split(Split split, std::uint64_t ticks) { counters().add_split(split, ticks); }
inline bool alternate_off(NewPath path) { return counters().alternate_off(path); }
inline void count_draw() { counters().count_draw(); }
inline void count_recorded_draws(std::uint32_t n) { counters().count_recorded_draws(n); }
inline void add_wait_time(std::uint32_t kind, std::uint64_t ns) { counters().add_wait_time(kind, ns); }
inline void count_target_copy() { counters().count_target_copy(); }

// Times one render split; takes ticks only while split timing is on.
class SplitScope {
public:
    explicit SplitScope(Split split)
        : split_(split), enabled_(split_enabled()), start_(enabled_ ? split_ticks() : 0) {}
    ~SplitScope() {
        if (enabled_) {
            add_split(split_, split_ticks() - start_);
        }
    }
    SplitScope(const SplitScope&) = delete;
    SplitScope& operator=(const SplitScope&) = delete;

    bool enabled() const { return enabled_; }
    std::uint64_t start() const { return start_; }

private:
    Split split_;
    bool enabled_;
    std::uint64_t start_;
};

}  // namespace zorvik::perf

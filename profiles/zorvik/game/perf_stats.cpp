/*
 * Gathers timings and counts for the current game frame, folds them into a running second when the
 * frame ends, and turns that second into a Summary once at least 1000 ms have passed on the clock.
 * Frame times, stalls and draw counts go through Frame; presents, render passes, copies and buffer
 * space go straight into Second. Closing a second also writes the log lines that the performance
 * setting and the switches ask for, then starts empty sums. The process's one Statistics is fed by
 * free functions and by a Counters adapter, without a lock, so its calls have to come in sequence.
 */
#include "profiles/zorvik/game/perf_stats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "profiles/zorvik/game/perf_overlay.h"
#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik::perf {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

// A name's position is its bit in alternate_mask, and alternate_off tests the bit numbered by the
// NewPath value, so the order here has to follow that enumeration. "merge" at index 3 gives the
// mask 8.
constexpr const char* path_names[] = {"direct", "lookup",    "reuse",     "merge",    "store",        "decode",
                                      "alpha",  "uploads", "clearload", "gpudecode", "texturedecode"};

// Durations in nanoseconds. The longest is kept apart because it cannot be recovered from count
// and total once frames are merged.
struct Tally {
    std::uint32_t count = 0;
    std::int64_t total = 0;
    std::int64_t longest = 0;
    void add(std::int64_t ns) {
        count += 1;
        total += ns;
        longest = std::max(longest, ns);
    }
};

// What has come in since the last end_frame, times in nanoseconds; end_frame adds it to the second
// and replaces it with an empty one.
struct Frame {
    std::int64_t render = 0, wait = 0, pacing = 0, overlay = 0;
    std::uint32_t lists = 0, draws = 0, recorded = 0;
    std::array<Tally, stall_kinds> stalls{};
    double gpu_ms = 0;
    // Tells a frame without a GPU measurement from one that measured 0 ms.
    std::uint32_t gpu_samples = 0;
};

// Sums since second_start. The present, pass, copy and space fields are written directly by their
// counters and so belong to the second in which the call came, even if the frame around it ends
// later.
struct Second {
    std::uint32_t frames = 0;
    double frame_ms = 0;
    std::uint32_t presents = 0;
    double present_sum = 0, present_max = 0;
    std::int64_t render = 0, wait = 0, pacing = 0, overlay = 0;
    std::uint64_t lists = 0, draws = 0, recorded = 0;
    std::uint32_t passes = 0, cleared = 0, copies = 0;
    // The largest values noted in the second, in bytes, not sums.
    std::uint64_t vertex = 0, index = 0;
    std::array<Tally, stall_kinds> stalls{};
    double gpu_sum = 0, gpu_max = 0;
    // Frames that had at least one GPU sample; this, not the number of frames, divides gpu_sum.
    std::uint32_t gpu_frames = 0;
};

double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }
double ms_between(TimePoint a, TimePoint b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// snprintf appended to a fixed buffer, while there is room.
struct Line {
    // At most 511 characters are used, so the text stays NUL-terminated.
    char text[512] = {};
    std::size_t size = 0;
    template <typename... Args>
    void add(const char* format, Args... args) {
        if (size >= sizeof text - 1) return;
        int n = 0;
        // Without arguments the text is printed through "%s", so a percent sign in it is not read
        // as a conversion.
        if constexpr (sizeof...(Args) == 0) {
            n = std::snprintf(text + size, sizeof text - size, "%s", format);
        } else {
            n = std::snprintf(text + size, sizeof text - size, format, args...);
        }
        // snprintf returns the length it wanted, not the length it stored. At size 500 a
        // 30-character piece stores 11 characters, and the minimum makes size 511 instead of 530;
        // further calls then return at once.
        if (n > 0) size = std::min(sizeof text - 1, size + static_cast<std::size_t>(n));
    }
};

}  // namespace

const char* stall_name(Stall stall) {
    // Indexed by the Stall value, so the order has to follow the enumeration and the count has to
    // stay at stall_kinds.
    static constexpr const char* names[stall_kinds] = {"fence", "acquire", "submit", "present", "upload",
                                                       "evict", "readback", "idle",  "pacing",  "copy",
                                                       "store", "pipeline", "decode"};
    const auto i = static_cast<std::size_t>(stall);
    return i < stall_kinds ? names[i] : "?";
}

// The two flags in braces are log and overlay, in that order.
Options options_for(int performance) {
    switch (performance) {
        case 1: return {false, true};
        case 2: return {true, true};
        case 3: return {true, false};
        default: return {};
    }
}

// strtod reads a leading number and ignores what follows: "25ms" gives 25. Null, "abc", "0" and
// "-3" give 40, and so does a NaN, because it fails the comparison with 0.
double slow_frame_threshold(const char* text) {
    if (text == nullptr) return 40;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end != text && value > 0 ? value : 40;
}

Switches switches_from_environment() {
    Switches s;
    // Only the variable's presence counts, so a value of "0" turns the trace on as well.
    s.trace_stalls = std::getenv("ZORVIK_TRACE_STALLS") != nullptr;
    s.slow_frame_ms = slow_frame_threshold(std::getenv("ZORVIK_TRACE_STALLS_MS"));
    s.trace_render = std::getenv("ZORVIK_TRACE_RENDER") != nullptr;
    // Copied into a string, since the text behind getenv's pointer may change with the
    // environment.
    if (const char* alternate = std::getenv("ZORVIK_PERF_ALTERNATE")) s.alternate = alternate;
    return s;
}

struct Statistics::Impl {
    Clock clock;
    Switches switches;
    std::function<int()> performance;
    // Held by reference: the stream has to outlive the measurement.
    std::ostream& out;

    Frame frame;
    Second second;
    TimePoint last_end, previous_end, last_present, second_start;
    // The guest clock in microseconds at the start of the second; it means something only while
    // start_taken is true.
    std::uint64_t guest_start = 0;
    bool start_taken = false;
    std::uint64_t frames_ended = 0;
    // Not cleared by anything here once set, restart_measurement included.
    bool gpu_unavailable = false;
    double frame_rate = 0, requested_rate = 0;
    std::string display_name = "none";
    std::uint32_t display_width = 0, display_height = 0;
    float refresh_hz = 0;
    std::array<float, history_size> history{};
    // The slot written next, which is also the oldest entry once the ring has filled.
    std::uint64_t cursor = 0;
    Summary summary;
    std::uint32_t alternate_mask = 0;
    // While true, the paths in alternate_mask are reported as off; it flips at the end of each
    // second.
    bool alternate_active = false;
    std::array<std::uint64_t, split_count> splits{};
    // Ticks per millisecond; 0 until split_report has measured it.
    double calibration = 0;
    bool split_started = false;
    TimePoint split_time;
    std::uint64_t split_start_ticks = 0;

    Impl(Clock c, Switches s, std::function<int()> p, std::ostream& o)
        : clock(std::move(c)), switches(std::move(s)), performance(std::move(p)), out(o) {
        const TimePoint now = clock();
        // One clock reading for all marks, so the first frame, present and second count from
        // construction.
        last_end = previous_end = last_present = second_start = split_time = now;
        if (switches.alternate) {
            // Commas around both the list and the name make only whole entries match: ",decode,"
            // is not found in ",gpudecode,". A blank beside a comma keeps an entry from matching.
            const std::string text = "," + *switches.alternate + ",";
            for (std::size_t i = 0; i < std::size(path_names); ++i) {
                if (text.find(std::string(",") + path_names[i] + ",") != std::string::npos) alternate_mask |= 1u << i;
            }
        }
    }

    // Nanoseconds since the epoch of the injected clock, so a clock under a caller's control
    // drives the split timing too.
    std::uint64_t ticks() const {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(clock().time_since_epoch()).count());
    }

    // Per frame, the total is divided by the number of frames while the maximum and the count stay
    // those of the whole second: three stalls of 12 ms together, the longest 5 ms, over 60 frames
    // print as "0.20 max 5.00 x3". Kinds that did not occur are left out.
    void stall_list(Line& line, const std::array<Tally, stall_kinds>& tallies, bool per_frame, double frames) {
        bool any = false;
        for (std::size_t i = 0; i < stall_kinds; ++i) {
            const Tally& t = tallies[i];
            if (t.count == 0) continue;
            any = true;
            const char* word = stall_name(static_cast<Stall>(i));
            if (per_frame) {
                line.add(" %s %.2f max %.2f x%u", word, ms(t.total) / frames, ms(t.longest), t.count);
            } else {
                line.add(" %s %.2f x%u", word, ms(t.total), t.count);
            }
        }
        if (!any) line.add(" none");
    }

    // Splits one frame of f milliseconds. Render time is taken to contain the waits, so they are
    // subtracted, and the guest gets what remains: f 50, render 20 with 5 of waiting, and pacing
    // 10 give render 15, wait 15, guest 20. It reads frame, so it has to run before end_frame
    // clears it.
    void slow_frame_line(double f) {
        const double render = std::max(0.0, ms(frame.render - frame.wait));
        const double wait = ms(frame.wait + frame.pacing);
        const double guest = std::max(0.0, f - render - wait);
        Line line;
        char head[192];
        std::snprintf(head, sizeof head, "[slow-frame] %llu %.1f ms | guest %.1f render %.1f wait %.1f ms | gpu(prev) ",
                      static_cast<unsigned long long>(frames_ended), f, guest, render, wait);
        line.add("%s", head);
        if (frame.gpu_samples > 0) {
            line.add("%.1f ms", frame.gpu_ms);
        } else {
            line.add("n/a");
        }
        line.add(" |");
        stall_list(line, frame.stalls, false, 1);
        out << line.text << '\n' << std::flush;
    }

    // Needs a closed second: end_frame has already counted a frame and checked for 1000 ms, so
    // neither F nor m is zero in the divisions below.
    void make_summary(TimePoint now, std::uint64_t g) {
        const double m = ms_between(second_start, now);
        const double F = second.frames;
        // Guest time passed, from microseconds to milliseconds.
        const double v = static_cast<double>(g - guest_start) / 1000.0;
        Summary s;
        s.valid = true;
        // Grows by one with each summary and survives restart_measurement, so a reader can tell a
        // new second from one already seen.
        s.seconds = summary.seconds + 1;
        s.fps = second.presents * 1000.0 / m;
        // Frames per second of guest time, where fps is per second of real time. 30 frames in 1001
        // ms of guest time and 1100 ms of real time give 29.97 here and a speed of 0.91.
        s.game_fps = v > 0 ? F * 1000.0 / v : 0;
        s.speed = v / m;
        s.lists_per_second = static_cast<double>(second.lists) * 1000.0 / m;
        s.draws = static_cast<double>(second.draws) / F;
        s.recorded_draws = static_cast<double>(second.recorded) / F;
        s.render_passes = second.passes / F;
        s.cleared_passes = second.cleared / F;
        s.target_copies = second.copies / F;
        s.present_avg_ms = second.presents > 0 ? second.present_sum / second.presents : 0;
        s.present_max_ms = second.present_max;
        s.pacing_ms = ms(second.pacing) / F;
        // Includes the pacing, so pacing_ms has to be set first.
        s.wait_ms = ms(second.wait) / F + s.pacing_ms;
        s.render_ms = std::max(0.0, ms(second.render) / F - ms(second.wait) / F);
        // The part of the average frame that is neither rendering nor waiting; held at 0 because
        // the separately measured parts can exceed the frame.
        s.guest_ms = std::max(0.0, second.frame_ms / F - s.render_ms - s.wait_ms);
        s.overlay_ms = ms(second.overlay) / F;
        s.frame_rate = frame_rate;
        s.requested_frame_rate = requested_rate;
        s.gpu_shown = !gpu_unavailable && second.gpu_frames > 0;
        s.gpu_avg_ms = second.gpu_frames > 0 ? second.gpu_sum / second.gpu_frames : 0;
        s.gpu_max_ms = second.gpu_max;
        s.display_name = display_name;
        s.display_width = display_width;
        s.display_height = display_height;
        s.refresh_hz = refresh_hz;
        s.vertex_mib = static_cast<double>(second.vertex) / 1048576.0;
        s.index_mib = static_cast<double>(second.index) / 1048576.0;
        // Replaced last, as the old summary's serial is still read above.
        summary = std::move(s);
    }

    // Prints the stored summary, so make_summary has to come first. Parts whose figure is zero,
    // such as refresh rate, interpolation or passes, are left out.
    void perf_line() {
        const Summary& s = summary;
        Line line;
        line.add("[perf] fps %.1f game %.1f speed %.0f%% | frame avg %.1f max %.1f ms | guest %.1f render %.1f wait "
                 "%.1f ms | lists %.0f/s draws %.0f/%.0f | %s %ux%u",
                 s.fps, s.game_fps, s.speed * 100, s.present_avg_ms, s.present_max_ms, s.guest_ms, s.render_ms,
                 s.wait_ms, s.lists_per_second, s.draws, s.recorded_draws, s.display_name.c_str(), s.display_width,
                 s.display_height);
        if (s.refresh_hz > 0) line.add(" %.0fHz", static_cast<double>(s.refresh_hz));
        if (s.gpu_shown) {
            line.add(" | gpu %.1f max %.1f ms", s.gpu_avg_ms, s.gpu_max_ms);
        } else {
            line.add(" | gpu n/a");
        }
        if (s.frame_rate > 0) {
            // The margin hides mere rounding: 60 requested with 59.94 reached prints one number,
            // 60 with 30 prints both.
            if (s.requested_frame_rate > s.frame_rate + 0.5) {
                line.add(" | interpolation %.0f of %.0f", s.frame_rate, s.requested_frame_rate);
            } else {
                line.add(" | interpolation %.0f", s.frame_rate);
            }
        }
        if (s.vertex_mib > 0) line.add(" | space vertex %.1f index %.1f MiB", s.vertex_mib, s.index_mib);
        if (s.render_passes > 0) {
            line.add(" | passes %.1f (%.1f cleared) copies %.1f", s.render_passes, s.cleared_passes, s.target_copies);
        }
        if (s.overlay_ms > 0) line.add(" | overlay %.2f ms", s.overlay_ms);
        // The state that applied during the second being printed, since end_frame flips it only
        // after this line.
        if (alternate_mask != 0) line.add(" | alt %s", alternate_active ? "off" : "on");
        out << line.text << '\n' << std::flush;
    }

    void split_report(TimePoint now, std::uint32_t frames) {
        // The first call only sets the starting marks and drops the ticks gathered so far; figures
        // appear from the second call on.
        if (!split_started) {
            split_started = true;
            split_time = now;
            split_start_ticks = ticks();
            splits.fill(0);
            return;
        }
        // Measured once, between the first two calls, and kept from then on.
        if (calibration == 0) {
            const double d = ms_between(split_time, now);
            if (d > 0) calibration = static_cast<double>(ticks() - split_start_ticks) / d;
        }
        if (calibration <= 0 || frames == 0) return;
        std::array<double, split_count> c{};
        // Ticks to milliseconds per frame: 300,000,000 ticks at 1,000,000 per millisecond over 60
        // frames are 5.00.
        for (std::size_t i = 0; i < split_count; ++i) c[i] = static_cast<double>(splits[i]) / calibration / frames;
        auto at = [&](Split s) { return c[static_cast<std::size_t>(s)]; };
        char text[1024];
        // Some splits contain others: lists holds decode and draw, draw holds texture, record and
        // summary, present holds replay. Parse, host and present are therefore printed as
        // remainders, held at 0.
        std::snprintf(text, sizeof text,
                      "[render-split] ms per game frame: lists %.2f = parse %.2f + decode %.2f + draw %.2f (host %.2f, "
                      "texture %.2f, record %.2f, summary %.2f) | interp %.2f replay %.2f present %.2f writeback %.2f\n",
                      at(Split::lists), std::max(0.0, at(Split::lists) - at(Split::decode) - at(Split::draw)),
                      at(Split::decode), at(Split::draw),
                      std::max(0.0, at(Split::draw) - at(Split::texture) - at(Split::record) - at(Split::summary)),
                      at(Split::texture), at(Split::record), at(Split::summary), at(Split::interp), at(Split::replay),
                      std::max(0.0, at(Split::present) - at(Split::replay)), at(Split::writeback));
        out << text;
        // These splits are taken by position, so the labels have to keep the order of the Split
        // values 10 to 21.
        std::snprintf(text, sizeof text,
                      "[draw-split] ms per game frame: prep %.2f state %.2f upload %.2f merge %.2f target %.2f viewport "
                      "%.2f poll %.2f lighting %.2f framebuffer %.2f setup %.2f matrix %.2f rawstate %.2f\n",
                      c[10], c[11], c[12], c[13], c[14], c[15], c[16], c[17], c[18], c[19], c[20], c[21]);
        out << text << std::flush;
        splits.fill(0);
    }

    // Closes a frame at guest time g, in microseconds. The order matters: add to the second,
    // report a slow frame, clear the frame, and only then see whether the second is over.
    void end_frame(std::uint64_t g, bool count_present_too) {
        // Ahead of the clock reading and the summary, so this present still belongs to the second
        // that may close below.
        if (count_present_too) count_present();
        const TimePoint now = clock();
        const double f = ms_between(last_end, now);
        previous_end = last_end;
        last_end = now;
        // After construction or a restart the guest clock's start is unknown until a frame brings
        // a value, so guest time counts from there.
        if (!start_taken) {
            guest_start = g;
            start_taken = true;
        }
        second.frames += 1;
        second.frame_ms += f;
        second.render += frame.render;
        second.wait += frame.wait;
        second.pacing += frame.pacing;
        second.overlay += frame.overlay;
        second.lists += frame.lists;
        second.draws += frame.draws;
        second.recorded += frame.recorded;
        for (std::size_t i = 0; i < stall_kinds; ++i) {
            second.stalls[i].count += frame.stalls[i].count;
            second.stalls[i].total += frame.stalls[i].total;
            second.stalls[i].longest = std::max(second.stalls[i].longest, frame.stalls[i].longest);
        }
        if (frame.gpu_samples > 0) {
            second.gpu_sum += frame.gpu_ms;
            second.gpu_max = std::max(second.gpu_max, frame.gpu_ms);
            second.gpu_frames += 1;
        }
        frames_ended += 1;
        if (switches.trace_stalls && f > switches.slow_frame_ms) slow_frame_line(f);
        frame = Frame{};

        // A second closes at the first frame end at or past 1000 ms, so it may be longer: frames
        // of 300 ms close it at 1200. The rates divide by the real length for that reason.
        if (ms_between(second_start, now) < 1000.0) return;
        make_summary(now, g);
        // Read anew each second, so a changed setting takes effect at the next close; without a
        // function it is 0, which logs nothing.
        const int p = performance ? performance() : 0;
        if (p == 2 || p == 3) perf_line();
        if (switches.trace_render) split_report(now, second.frames);
        if (switches.trace_stalls) {
            Line line;
            line.add("[stalls] ms per frame over %u frames:", second.frames);
            stall_list(line, second.stalls, true, second.frames);
            out << line.text << '\n' << std::flush;
        }
        second_start = now;
        // Flipped after the reports, so one whole second is measured in one state.
        if (alternate_mask != 0) alternate_active = !alternate_active;
        guest_start = g;
        second = Second{};
    }

    void count_present() {
        const TimePoint now = clock();
        // The interval since the previous present, in milliseconds, goes into the ring and the
        // second's sum and maximum alike.
        const double i = ms_between(last_present, now);
        last_present = now;
        history[cursor] = static_cast<float>(i);
        cursor = (cursor + 1) % history_size;
        second.presents += 1;
        second.present_sum += i;
        second.present_max = std::max(second.present_max, i);
    }
};

Statistics::Statistics(Clock clock, Switches switches, std::function<int()> performance, std::ostream& out)
    : impl_(std::make_unique<Impl>(std::move(clock), std::move(switches), std::move(performance), out)) {}
// Defined here, where Impl is complete, as unique_ptr needs to delete it.
Statistics::~Statistics() = default;

void Statistics::add_render_time(Nanos d) { impl_->frame.render += d.count(); }
// Counts twice on purpose: in the frame's wait, which the reports subtract from render time, and
// in the tally of its kind. note_stall alone leaves the wait unchanged.
void Statistics::add_wait_time(Nanos d, Stall kind) {
    impl_->frame.wait += d.count();
    note_stall(kind, d);
}
void Statistics::note_stall(Stall kind, Nanos d) {
    const auto i = static_cast<std::size_t>(kind);
    if (i < stall_kinds) impl_->frame.stalls[i].add(d.count());
}
// Kept out of the frame's wait, because that sum is subtracted from render time.
void Statistics::add_pacing_time(Nanos d) {
    impl_->frame.pacing += d.count();
    note_stall(Stall::pacing, d);
}
void Statistics::add_overlay_time(Nanos d) { impl_->frame.overlay += d.count(); }
// Several samples in one frame add up to that frame's GPU time.
void Statistics::add_gpu_time(double ms_value) {
    impl_->frame.gpu_ms += ms_value;
    impl_->frame.gpu_samples += 1;
}
void Statistics::set_gpu_time_unavailable() { impl_->gpu_unavailable = true; }
void Statistics::count_display_list() { impl_->frame.lists += 1; }
void Statistics::count_draw() { impl_->frame.draws += 1; }
void Statistics::count_recorded_draws(std::uint32_t n) { impl_->frame.recorded += n; }
void Statistics::count_render_pass() { impl_->second.passes += 1; }
void Statistics::count_cleared_pass() { impl_->second.cleared += 1; }
void Statistics::count_target_copy() { impl_->second.copies += 1; }
// Keeps the second's peak for each buffer, so repeated calls do not add up.
void Statistics::note_frame_space(std::uint64_t vertex_bytes, std::uint64_t index_bytes) {
    impl_->second.vertex = std::max(impl_->second.vertex, vertex_bytes);
    impl_->second.index = std::max(impl_->second.index, index_bytes);
}
void Statistics::count_present() { impl_->count_present(); }
void Statistics::set_display_info(std::string name, std::uint32_t width, std::uint32_t height, float refresh_hz) {
    impl_->display_name = std::move(name);
    impl_->display_width = width;
    impl_->display_height = height;
    impl_->refresh_hz = refresh_hz;
}
void Statistics::set_frame_rate_info(double rate, double requested) {
    impl_->frame_rate = rate;
    impl_->requested_rate = requested;
}
void Statistics::end_frame(std::uint64_t guest_us, bool count_present_too) {
    impl_->end_frame(guest_us, count_present_too);
}
// Drops the open frame and second and moves the marks to now, so a pause of 5 s does not show up
// as a 5000 ms frame or present. The last summary, the history and the split sums stay.
void Statistics::restart_measurement() {
    Impl& m = *impl_;
    const TimePoint now = m.clock();
    m.last_end = m.last_present = m.second_start = now;
    m.frame = Frame{};
    m.start_taken = false;
    m.second = Second{};
}
const Summary& Statistics::last_second() const { return impl_->summary; }
const std::array<float, history_size>& Statistics::frame_history() const { return impl_->history; }
std::uint64_t Statistics::history_cursor() const { return impl_->cursor; }
Options Statistics::options() const { return options_for(impl_->performance ? impl_->performance() : 0); }
bool Statistics::split_enabled() const { return impl_->switches.trace_render; }
std::uint64_t Statistics::split_ticks() const { return impl_->ticks(); }
void Statistics::add_split(Split split, std::uint64_t ticks) {
    const auto i = static_cast<std::size_t>(split);
    if (i < split_count) impl_->splits[i] += ticks;
}
// False in the first second, as alternation starts inactive. The bound on bit comes before the
// shift because shifting a 32-bit value by 32 or more is undefined.
bool Statistics::alternate_off(NewPath path) const {
    const auto bit = static_cast<unsigned>(path);
    return impl_->alternate_active && bit < 32 && (impl_->alternate_mask >> bit & 1) != 0;
}

Statistics& statistics() {
    // Built at the first call, which is also the moment the environment is read; later changes to
    // the variables have no effect.
    static Statistics process([] { return std::chrono::steady_clock::now(); }, switches_from_environment(),
                              [] { return static_cast<int>(settings::current().performance); }, std::cout);
    return process;
}

namespace {

// The renderer reaches the measurement through the counters interface it owns.
class ProcessCounters final : public Counters {
public:
    bool split_enabled() const override { return statistics().split_enabled(); }
    std::uint64_t split_ticks() const override { return statistics().split_ticks(); }
    void add_split(Split split, std::uint64_t ticks) override { statistics().add_split(split, ticks); }
    bool alternate_off(NewPath path) const override { return statistics().alternate_off(path); }
    void note_stall(std::uint32_t kind, std::uint64_t ns) override {
        statistics().note_stall(static_cast<Stall>(kind), Nanos(ns));
    }
    void add_wait_time(std::uint32_t kind, std::uint64_t ns) override {
        statistics().add_wait_time(Nanos(ns), static_cast<Stall>(kind));
    }
    void count_target_copy() override { statistics().count_target_copy(); }
    void note_swapchain(const char* present_mode, std::uint32_t width, std::uint32_t height,
                        float refresh_hz) override {
        // A null mode becomes "none", since a std::string cannot be built from a null pointer.
        statistics().set_display_info(present_mode ? present_mode : "none", width, height, refresh_hz);
    }
    void note_frame_space(std::uint64_t vertex_bytes, std::uint64_t index_bytes) override {
        statistics().note_frame_space(vertex_bytes, index_bytes);
    }
    // A wait reported without a kind is booked as a fence wait.
    void note_wait(std::uint64_t ns) override { statistics().add_wait_time(Nanos(ns), Stall::fence); }
    void note_gpu_ms(double ms_value) override { statistics().add_gpu_time(ms_value); }
    void note_gpu_time_unavailable() override { statistics().set_gpu_time_unavailable(); }
    void end_frame(std::uint64_t guest_us, bool presented) override { statistics().end_frame(guest_us, presented); }
    void add_render_time(std::uint64_t ns) override { statistics().add_render_time(Nanos(ns)); }
    void restart_measurement() override { statistics().restart_measurement(); }
    void count_display_list() override { statistics().count_display_list(); }
    void count_draw() override { statistics().count_draw(); }
    void count_recorded_draws(std::uint32_t n) override { statistics().count_recorded_draws(n); }
    void count_render_pass() override { statistics().count_render_pass(); }
    void count_cleared_pass() override { statistics().count_cleared_pass(); }
    void count_present() override { statistics().count_present(); }
    void add_pacing_time(std::uint64_t ns) override { statistics().add_pacing_time(Nanos(ns)); }
    void add_overlay_time(std::uint64_t ns) override { statistics().add_overlay_time(Nanos(ns)); }
    void note_frame_rate(double rate, double requested) override { statistics().set_frame_rate_info(rate, requested); }
    // The frame-rate governor's view of the last second: the thread's spare
    // time is what the pacing slept.
    bool last_second(std::uint64_t& serial, double& speed, double& spare_ms) const override {
        return second_for_governor(statistics().last_second(), serial, speed, spare_ms);
    }
    bool overlay_wanted() const override { return statistics().options().overlay; }
    // The qualified name is needed: plain draw_overlay would find this member and call itself
    // without end.
    void draw_overlay(std::uint32_t* pixels) override { zorvik::perf::draw_overlay(pixels); }
};

}  // namespace

// Leaves the three outputs untouched when it returns false.
bool second_for_governor(const Summary& summary, std::uint64_t& serial, double& speed, double& spare_ms) {
    if (!summary.valid) return false;
    serial = summary.seconds;
    speed = summary.speed;
    spare_ms = summary.pacing_ms;
    return true;
}

void install_counters() {
    // Static because only its address is handed over, so it has to outlive this call.
    static ProcessCounters process;
    zorvik::perf::install_counters(&process);
}

}  // namespace zorvik::perf

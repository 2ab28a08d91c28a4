/*
 * Flies a camera of its own by replacing the view matrix of draws, without writing to the game's
 * memory. free_camera_update starts from the pose of the game's view and moves it by the player's
 * input; the hook from free_camera_view_hook then puts the resulting view into draws that use the
 * game's camera. A hook keeps the game view captured when it was made, so a fresh one is needed as
 * that camera moves. free_camera_frame_end closes the frame's counts and prints the optional
 * trace. All of them share one state object.
 */
#include "profiles/zorvik/game/free_camera.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "profiles/zorvik/game/wide_view.h"
#include "profiles/zorvik/settings/life_cycle.h"

namespace zorvik::camera {

namespace {

constexpr float radians_per_degree = 0.017453292f;
constexpr float degrees_per_radian = 57.29578f;
constexpr float slowest = 10.0f;
constexpr float fastest = 20000.0f;

// One distinct view matrix of the frame with the draws that used it. The projection is that of the
// first such draw; later ones are not compared.
struct ViewRecord {
    ViewMatrix view{};
    ViewMatrix projection{};
    std::uint32_t draws = 0;
    std::uint32_t vertices = 0;
    std::uint32_t depth_writes = 0;
    std::set<std::uint16_t> targets;
};

// view is the matrix of pose and must change with it. moved and left count the running frame; the
// last_ pair holds the finished one.
struct FreeCameraState {
    bool active = false;
    bool photo_mode = false;
    FreePose pose;
    ViewMatrix view{};
    float speed = 0.0f;
    std::uint32_t moved = 0, left = 0;
    std::uint32_t last_moved = 0, last_left = 0;
    std::uint64_t frame = 0;
    std::vector<ViewRecord> views;
};

// Shared with the view hooks handed out, which may outlive one frame.
const std::shared_ptr<FreeCameraState>& state() {
    static const std::shared_ptr<FreeCameraState> s = std::make_shared<FreeCameraState>();
    return s;
}

FlyingListener& flying_listener() {
    static FlyingListener listener = nullptr;
    return listener;
}

void tell_flying(bool flying) {
    if (const FlyingListener listener = flying_listener()) listener(flying);
}

// Frames between two printed traces, read once per process: 0 when the variable is unset, 1 for
// text that gives 0 or 1, and 30 for "30".
std::uint64_t trace_interval() {
    static const std::uint64_t interval = [] {
        const char* text = std::getenv("ZORVIK_TRACE_VIEWS");
        if (text == nullptr) return std::uint64_t{0};
        const unsigned long long n = std::strtoull(text, nullptr, 10);
        return n < 2 ? std::uint64_t{1} : std::uint64_t{n};
    }();
    return interval;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Column c of the rotation part is one camera axis in world space; entries 12 to 14 hold the
// translation.
std::array<float, 3> column(const ViewMatrix& m, int c) { return {m[c], m[4 + c], m[8 + c]}; }

void print_pose(const char* what, const FreePose& p, float speed) {
    // Number formatting on std::cout is shared by the whole process, so it is put back after
    // printing.
    const std::ios::fmtflags flags = std::cout.flags();
    const std::streamsize precision = std::cout.precision();
    std::cout << std::fixed << std::setprecision(1) << "[freecam] " << what << " at (" << p.x << ", " << p.y << ", "
              << p.z << "), yaw " << p.yaw << ", pitch " << p.pitch << ", " << speed << " units/s\n";
    std::cout.flags(flags);
    std::cout.precision(precision);
    std::cout << std::flush;
}

std::optional<FreePose> game_pose(const kestle::GuestMemory& memory) {
    const std::optional<ViewMatrix> view = game_view(memory);
    if (!view) return std::nullopt;
    return pose_of_view(*view);
}

// Sets pose and view together, so a hook cannot draw with the view of an older pose.
void take_game_camera(FreeCameraState& s, const FreePose& pose) {
    s.pose = pose;
    s.view = view_of_pose(pose);
}

void record_draw(FreeCameraState& s, const gpu::DrawCall& draw) {
    ViewMatrix view;
    std::copy(draw.view.begin(), draw.view.end(), view.begin());
    auto it = std::find_if(s.views.begin(), s.views.end(), [&](const ViewRecord& r) { return r.view == view; });
    if (it == s.views.end()) {
        ViewRecord r;
        r.view = view;
        std::copy(draw.projection.begin(), draw.projection.end(), r.projection.begin());
        s.views.push_back(std::move(r));
        it = s.views.end() - 1;
    }
    ++it->draws;
    const bool indexed = !draw.indices.empty() || !draw.wide_indices.empty();
    // For an indexed draw the indices are counted, as they tell how many vertices are drawn, not
    // how many are stored.
    it->vertices += static_cast<std::uint32_t>(indexed ? draw.indices.size() + draw.wide_indices.size()
                                                       : draw.vertices.size());
    if (draw.depth.write_enabled != 0) ++it->depth_writes;
    // The frame buffer's place in VRAM, in 32-byte steps, names the target.
    it->targets.insert(static_cast<std::uint16_t>((draw.target.fb_address & 0x1FFFFF) >> 5));
}

void print_views(const FreeCameraState& s, const kestle::GuestMemory& memory) {
    std::ostream& out = std::cout;
    const std::ios::fmtflags flags = out.flags();
    const std::streamsize precision = out.precision();
    const std::uint32_t camera_word =
        memory.contains(projection_pointer_address, 4) ? memory.load32(projection_pointer_address) : 0;
    out << std::fixed << std::setprecision(4) << "[views] frame " << s.frame << ": " << s.views.size()
        << " views, camera object 0x" << std::hex << camera_word << std::dec;
    if (s.active) out << ", free camera moved " << s.moved << " draws and left " << s.left;
    out << '\n';
    std::optional<std::uint32_t> record;
    if (memory.raw_pointer(camera_word, projection_record_size) != nullptr && camera_word != 0) record = camera_word;
    for (const ViewRecord& r : s.views) {
        const ViewMatrix& v = r.view;
        out << "[views]   draws=" << r.draws << " verts=" << r.vertices << " zwrite=" << r.depth_writes;
        if (const std::optional<FreePose> p = pose_of_view(v)) {
            out << " eye=(" << p->x << "," << p->y << "," << p->z << ") yaw=" << p->yaw << " pitch=" << p->pitch;
        } else {
            out << " not a rotation";
        }
        out << " rows=[" << v[0] << " " << v[4] << " " << v[8] << " | " << v[1] << " " << v[5] << " " << v[9]
            << " | " << v[2] << " " << v[6] << " " << v[10] << "] t=(" << v[12] << "," << v[13] << "," << v[14]
            << ")";
        const ViewMatrix& pr = r.projection;
        out << " proj=(" << pr[0] << "," << pr[5] << "," << pr[10] << "," << pr[11] << "," << pr[14] << "," << pr[15]
            << ")";
        out << " targets=";
        for (std::uint16_t t : r.targets) out << " 0x" << std::hex << t << std::dec;
        if (record) {
            bool first = true;
            // Tries every word offset at which a whole 64-byte matrix still fits, to show where in
            // the camera object this view is kept.
            for (std::uint32_t o = 0; o + 64 <= projection_record_size; o += 4) {
                ViewMatrix held;
                for (std::uint32_t i = 0; i < 16; ++i) {
                    held[i] = std::bit_cast<float>(memory.load32(*record + o + i * 4));
                }
                if (!same_uploaded(held, v)) continue;
                if (first) out << " in-camera";
                first = false;
                out << " +0x" << std::hex << o << std::dec;
            }
        }
        out << '\n';
    }
    out.flags(flags);
    out.precision(precision);
    out << std::flush;
}

}  // namespace

// Builds the right, up and backward axes as columns, with angles in degrees. Yaw 0 and pitch 0
// look along +z with right at -x; an eye at (10, 20, 30) then gives the translation (10, -20, 30).
ViewMatrix view_of_pose(const FreePose& pose) {
    const float cy = std::cos(pose.yaw * radians_per_degree), sy = std::sin(pose.yaw * radians_per_degree);
    const float cp = std::cos(pose.pitch * radians_per_degree), sp = std::sin(pose.pitch * radians_per_degree);
    ViewMatrix m{-cy, -sp * sy, -sy * cp, 0.0f, 0.0f, cp, -sp, 0.0f, sy, -cy * sp, -cy * cp, 0.0f,
                 0.0f, 0.0f, 0.0f, 1.0f};
    const float eye[3] = {pose.x, pose.y, pose.z};
    for (int c = 0; c < 3; ++c) {
        const std::array<float, 3> axis = column(m, c);
        // The translation is the eye measured along each axis and negated, which brings the eye to
        // the origin.
        m[12 + c] = -dot3(eye, axis.data());
    }
    return m;
}

// The inverse of view_of_pose. It accepts only a rotation: three axes of length 1, at right angles
// and not mirrored, with 0.001 allowed for rounding. Roll is not read, so a tilted view comes back
// level.
std::optional<FreePose> pose_of_view(const ViewMatrix& v) {
    const std::array<float, 3> a = column(v, 0), b = column(v, 1), c = column(v, 2);
    for (const auto* axis : {&a, &b, &c}) {
        // Written as a negated <= so that NaN, which fails every comparison, is refused as well.
        if (!(std::fabs(dot3(axis->data(), axis->data()) - 1.0f) <= 0.001f)) return std::nullopt;
    }
    if (!(std::fabs(dot3(a.data(), b.data())) <= 0.001f) || !(std::fabs(dot3(a.data(), c.data())) <= 0.001f) ||
        !(std::fabs(dot3(b.data(), c.data())) <= 0.001f)) {
        return std::nullopt;
    }
    const float cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    // The first two axes must span the third by their cross product; a negative result means a
    // mirrored view.
    if (dot3(cross, c.data()) < 0.0f) return std::nullopt;
    const float forward[3] = {-c[0], -c[1], -c[2]};
    FreePose p;
    p.yaw = std::atan2(forward[0], forward[2]) * degrees_per_radian;
    // Rounding can push the sine slightly past 1, where asin gives NaN. The 89 degree limit keeps
    // the view off straight up and down, where yaw loses its meaning.
    p.pitch = std::clamp(std::asin(std::clamp(forward[1], -1.0f, 1.0f)) * degrees_per_radian, -89.0f, 89.0f);
    const float* t = &v[12];
    // Multiplying the negated translation by the rotation's rows undoes the step in view_of_pose:
    // (10, -20, 30) at yaw 0 gives the eye (10, 20, 30) again.
    p.x = -dot3(t, &v[0]);
    p.y = -dot3(t, &v[4]);
    p.z = -dot3(t, &v[8]);
    return p;
}

std::optional<ViewMatrix> game_view(const kestle::GuestMemory& memory) {
    const std::optional<std::uint32_t> record = game_camera_object(memory);
    if (!record) return std::nullopt;
    ViewMatrix v;
    for (std::uint32_t i = 0; i < 16; ++i) {
        v[i] = std::bit_cast<float>(memory.load32(*record + game_view_offset + i * 4));
    }
    // A camera object that is still being filled can hold other numbers, so a matrix that is no
    // rotation counts as no view.
    if (!pose_of_view(v)) return std::nullopt;
    return v;
}

// Compares the upper 24 bits of each float, the precision in which the GE takes matrix entries,
// and skips the fourth column. 0x3F800000 and 0x3F800042 count as equal, 0x3F8000FF and 0x3F800100
// do not: low bits are cut, not rounded.
bool same_uploaded(const ViewMatrix& a, const ViewMatrix& b) {
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 3; ++col) {
            const auto x = std::bit_cast<std::int32_t>(a[row * 4 + col]);
            const auto y = std::bit_cast<std::int32_t>(b[row * 4 + col]);
            if ((x >> 8) != (y >> 8)) return false;
        }
    }
    return true;
}

// Turns first, then moves along the new direction, so input acts on what the player sees after the
// turn. Turns are in degrees and are not scaled by seconds; the movement is.
FreePose fly(const FreePose& pose, const FlyInput& input, float seconds, float speed) {
    FreePose p = pose;
    // remainder keeps yaw within -180 to 180: 170 with a turn of -20 gives 190, which becomes
    // -170.
    p.yaw = std::remainder(p.yaw - input.yaw_turn, 360.0f);
    p.pitch = std::clamp(p.pitch - input.pitch_turn, -89.0f, 89.0f);
    float s = std::clamp(input.side, -1.0f, 1.0f);
    float f = std::clamp(input.forward, -1.0f, 1.0f);
    const float length = std::hypot(s, f);
    // Keeps diagonals from being faster: (1, 1) becomes about (0.71, 0.71), while a half-pushed
    // stick keeps its smaller length.
    if (length > 1.0f) {
        s /= length;
        f /= length;
    }
    const float k = std::max(seconds, 0.0f) * speed;
    const float cy = std::cos(p.yaw * radians_per_degree), sy = std::sin(p.yaw * radians_per_degree);
    const float cp = std::cos(p.pitch * radians_per_degree), sp = std::sin(p.pitch * radians_per_degree);
    p.x += (-cy * s + sy * cp * f) * k;
    // Forward follows the pitch, but up is along the world's y axis and is added outside the
    // length limit, so climbing while flying forward adds speed.
    p.y += sp * f * k + k * std::clamp(input.up, -1.0f, 1.0f);
    p.z += (cy * cp * f + sy * s) * k;
    return p;
}

void free_camera_update(kestle::Runtime& runtime, const FreeCameraRequest& request, float seconds) {
    FreeCameraState& s = *state();
    if (!settings::current().free_camera) {
        free_camera_leave();
        return;
    }
    const kestle::GuestMemory& memory = runtime.memory();
    // A toggle takes the whole call: reset, photo, speed and movement in the same request are
    // ignored.
    if (!request.toggle) {
        if (!s.active) return;
        // Without a readable game camera the reset does nothing and flying goes on from the
        // current pose.
        if (request.reset) {
            if (const std::optional<FreePose> pose = game_pose(memory)) {
                take_game_camera(s, *pose);
                print_pose("back to the game's camera", s.pose, s.speed);
            }
        }
        if (request.photo) {
            s.photo_mode = !s.photo_mode;
            std::cout << (s.photo_mode ? "[freecam] photo mode: the game stands still\n" : "[freecam] photo mode off\n")
                      << std::flush;
        }
        if (request.speed_steps != 0) {
            // Each step is a quarter faster or its inverse: two steps up from 1000 give 1562.5,
            // two down give 640. The limits hold however many steps arrive.
            s.speed = std::clamp(s.speed * std::pow(1.25f, static_cast<float>(request.speed_steps)), slowest, fastest);
        }
        // Slow and fast act on this call and leave the stored speed alone; held together they
        // cancel out, 0.25 times 4.
        const float speed = s.speed * (request.slow ? 0.25f : 1.0f) * (request.fast ? 4.0f : 1.0f);
        s.pose = fly(s.pose, request.fly, seconds, speed);
        s.view = view_of_pose(s.pose);
        return;
    }
    if (s.active) {
        free_camera_leave();
        return;
    }
    const std::optional<FreePose> pose = game_pose(memory);
    // Leaves the camera off, as there is no pose to start from.
    if (!pose) {
        std::cout << "[freecam] no game camera to start from here\n" << std::flush;
        return;
    }
    take_game_camera(s, *pose);
    if (const char* text = std::getenv("ZORVIK_FREE_CAMERA_POSE"); text != nullptr && *text != '\0') {
        FreePose p;
        // All five numbers are needed; with fewer, the start stays at the game's camera taken
        // above.
        if (std::sscanf(text, "%f,%f,%f,%f,%f", &p.x, &p.y, &p.z, &p.yaw, &p.pitch) == 5) {
            p.pitch = std::clamp(p.pitch, -89.0f, 89.0f);
            take_game_camera(s, p);
        } else {
            std::cout << "[freecam] ZORVIK_FREE_CAMERA_POSE wants x,y,z,yaw,pitch\n" << std::flush;
        }
    }
    s.active = true;
    s.photo_mode = false;
    s.speed = settings::current().free_camera_speed;
    // Cleared so that the status does not show counts from an earlier flight.
    s.moved = s.left = s.last_moved = s.last_left = 0;
    print_pose("on", s.pose, s.speed);
    tell_flying(true);
}

bool free_camera_active() { return state()->active; }

void set_free_camera_flying_listener(FlyingListener listener) { flying_listener() = listener; }

FreeCameraStatus free_camera_status() {
    const FreeCameraState& s = *state();
    // Reports the finished frame, because the running counts are still growing.
    return FreeCameraStatus{s.active, s.photo_mode, s.speed, s.last_moved, s.last_left};
}

void free_camera_leave() {
    FreeCameraState& s = *state();
    // Makes repeated calls harmless; free_camera_update calls this on every update while the
    // setting is off.
    if (!s.active) return;
    s.active = false;
    s.photo_mode = false;
    std::cout << "[freecam] off: the game's camera again\n" << std::flush;
    tell_flying(false);
    // With an override in force the flown speed is not stored in the settings.
    if (settings::overridden_by("experimental.free_camera_speed") != nullptr) return;
    settings::Settings& live = settings::current();
    if (live.free_camera_speed != s.speed) {
        live.free_camera_speed = s.speed;
        settings::save_in_background();
    }
}

// Returns an empty hook when neither flying nor tracing needs one. If the game's view cannot be
// read, a hook is still returned, but it replaces nothing and counts each draw as left.
gpu::GeState::ViewHook free_camera_view_hook(const kestle::GuestMemory& memory) {
    const std::uint64_t interval = trace_interval();
    const std::shared_ptr<FreeCameraState>& shared = state();
    std::optional<ViewMatrix> captured;
    if (shared->active) {
        captured = game_view(memory);
    } else if (interval == 0) {
        return {};
    }
    return [s = shared, tracing = interval != 0, captured](gpu::DrawCall& draw) {
        // Recorded before the replacement below, so the trace shows the views the game itself
        // sent.
        if (tracing) record_draw(*s, draw);
        if (!s->active) return;
        ViewMatrix view;
        std::copy(draw.view.begin(), draw.view.end(), view.begin());
        // Draws with a different view keep it, so just those made through the game's camera follow
        // the flight.
        if (captured && same_uploaded(view, *captured)) {
            std::copy(s->view.begin(), s->view.end(), draw.view.begin());
            ++s->moved;
        } else {
            ++s->left;
        }
    };
}

void free_camera_frame_end(kestle::Runtime& runtime) {
    FreeCameraState& s = *state();
    if (const std::uint64_t interval = trace_interval(); interval != 0) {
        // Must come before the counts are cleared below, since the trace prints them.
        if (s.frame % interval == 0) print_views(s, runtime.memory());
        // Cleared in frames that are not printed too, so a trace covers a single frame.
        s.views.clear();
    }
    s.last_moved = s.moved;
    s.last_left = s.left;
    ++s.frame;
    s.moved = s.left = 0;
}

// True at once on a press, then after 400 ms, then every 100 ms while held: a press at 0 gives
// steps at 0, 400 and 500. Letting go starts over.
bool FrameStepRepeat::update(bool held, std::chrono::steady_clock::time_point now) {
    using std::chrono::milliseconds;
    if (!held) {
        held_ = false;
        return false;
    }
    if (!held_) {
        held_ = true;
        next_ = now + milliseconds(400);
        return true;
    }
    if (now < next_) return false;
    next_ += milliseconds(100);
    // Steps are planned from the last due time, so small delays do not add up. After a long stall
    // the missed ones are dropped: due at 500 but called at 900, the next is at 1000.
    if (next_ <= now) next_ = now + milliseconds(100);
    return true;
}

}  // namespace zorvik::camera

/*
 * Writes comma-separated lines about the camera to files named by environment variables. The three
 * accessors open their file on the first call and hand back the same stream, or null, from then
 * on. trace_flip and trace_call write to a stream the caller passes in, while trace_follow_state
 * fetches its own. The camera's memory is probed before a line is begun, so a bad camera address
 * leaves no half-written line.
 */
#include "profiles/zorvik/game/camera_traces.h"

#include <cmath>
#include <fstream>
#include <memory>

#include "platform/text_helpers.h"
#include "profiles/zorvik/game/camera_motion.h"

namespace zorvik::camera::detail {

namespace {

constexpr int reg_a1 = 5;
constexpr int reg_s1 = 17;
constexpr int reg_ra = 31;

std::ostream* open_trace(const char* variable) {
    const std::filesystem::path path = environment_path(variable);
    if (path.empty()) return nullptr;
    // The unique_ptr holds the stream until the open is known to have worked, so a failed open
    // frees it.
    auto file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
    if (!*file) return nullptr;
    return file.release();  // kept open for the run
}

void camera_words(std::ostream& out, const kestle::GuestMemory& memory, std::uint32_t camera) {
    out << ",mode=" << unsigned{memory.load8(camera + 0x76)} << ",yaw=" << memory.load16(camera + 0x80) << ":"
        << memory.load16(camera + 0x82) << ",buttons=" << std::hex << memory.load16(camera + 0x84) << ",words=";
    // 100 words are the 400 bytes both callers probe with raw_pointer. Nothing is tested here, so
    // count and probes must change together.
    for (std::uint32_t i = 0; i < 100; ++i) out << (i ? ":" : "") << memory.load32(camera + i * 4);
    // Hex mode sticks to the stream and would spill into the decimal fields that follow.
    out << std::dec;
}

void stick(std::ostream& out) {
    const Rate r = rate(0);
    out << ",stick=" << r.x << ":" << r.y;
}

}  // namespace

std::ostream* camera_modes_trace() {
    // The static also remembers a null result, so a variable set after the first call has no
    // effect.
    static std::ostream* const out = open_trace("ZORVIK_TRACE_CAMERA_MODES");
    return out;
}

std::ostream* camera_state_trace() {
    static std::ostream* const out = open_trace("ZORVIK_TRACE_CAMERA_STATE");
    return out;
}

std::ostream* aim_trace() {
    static std::ostream* const out = open_trace("ZORVIK_TRACE_AIM");
    return out;
}

void trace_flip(std::ostream& out, const kestle::GuestMemory& memory, std::uint64_t frame, std::uint32_t camera) {
    if (camera == 0 || memory.raw_pointer(camera, 400) == nullptr) return;
    out << frame << ",flip,s1=" << std::hex << camera << std::dec;
    stick(out);
    // The signed cast makes 0xFF print as -1, and int keeps the byte from printing as a character.
    out << ",aim=" << int{static_cast<std::int8_t>(memory.load8(camera + 0x91))} << ",aimflag=" << std::hex
        << memory.load32(camera + 0x90) << std::dec;
    camera_words(out, memory, camera);
    out << '\n';
}

void trace_call(std::ostream& out, const kestle::GuestMemory& memory, std::uint64_t frame,
                const kestle::AllegrexContext& ctx, std::uint32_t hunter) {
    const std::uint32_t camera = ctx.gpr[reg_s1];
    const std::uint32_t angles = ctx.gpr[reg_a1];
    if (memory.raw_pointer(camera, 400) == nullptr || memory.raw_pointer(angles, 12) == nullptr) return;
    out << frame << ",ra=" << std::hex << ctx.gpr[reg_ra] << ",s1=" << camera << std::dec << ",angles=";
    for (std::uint32_t i = 0; i < 3; ++i) {
        out << (i ? ":" : "") << static_cast<std::int32_t>(memory.load32(angles + i * 4));
    }
    stick(out);
    camera_words(out, memory, camera);
    if (hunter != 0 && memory.raw_pointer(hunter, 2048 * 4) != nullptr) {
        out << ",s5=" << std::hex << hunter << ",followed=";
        for (std::uint32_t i = 0; i < 2048; ++i) out << (i ? ":" : "") << memory.load32(hunter + i * 4);
        out << std::dec;
    }
    out << '\n' << std::flush;
}

void trace_follow_state(const FollowStateLine& l) {
    std::ostream* out = camera_state_trace();
    if (out == nullptr) return;
    static std::uint64_t lines = 0;
    // The absolute distance keeps the angle within -90 to 90 degrees, signed by height alone: 100
    // above look_at at distance -100 gives 45.
    const float elevation =
        std::atan2(l.written_height - l.look_at, std::fabs(l.written_distance)) * 57.29578f;
    *out << l.frame << "," << std::hex << l.camera << std::dec << "," << l.analog << "," << l.turn_x << ","
         << l.turn_y << "," << l.target_yaw << "," << l.filtered_yaw << "," << l.eye_height << "," << l.eye_distance
         << "," << l.look_at << "," << l.anchored << "," << l.anchored_angle << "," << l.recentring << ","
         << l.pitch_buttons << "," << l.written_height << "," << l.written_distance << "," << elevation << '\n';
    if (++lines % 30 == 0) out->flush();
}

}  // namespace zorvik::camera::detail

#pragma once

// What the MPEG module's files share: one context per library handle, the
// module state, feeding the demuxer from the guest ring, and the
// trace-and-finish step every handler ends with.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "profiles/zorvik/hle/media/atrac_decoder.h"
#include "profiles/zorvik/hle/media/avc_decoder.h"
#include "profiles/zorvik/hle/media/psmf_demuxer.h"
#include "runtime/cpu_context.h"

namespace kestle {
class GuestMemory;
}

namespace zorvik {

class HleRegistrar;

namespace mpeg {

inline constexpr std::uint32_t error_no_context = 0x806101fe;
inline constexpr std::uint32_t error_work_area = 0x80610022;
inline constexpr std::uint32_t error_no_unit = 0x80618001;

inline constexpr std::uint32_t pack_bytes = 2048;
inline constexpr std::uint32_t work_area_bytes = 65536;

// Words of the ring buffer record in guest memory.
namespace ring {
inline constexpr std::uint32_t packets = 0, read_index = 4, write_index = 8, available = 12, pack_size = 16,
                               data = 20, callback = 24, callback_argument = 28, data_end = 32, library = 40;
}

struct MpegContext {
    std::uint32_t handle = 0;
    std::uint32_t data_address = 0;
    std::uint32_t ring_address = 0;
    std::uint32_t packet_limit = 0;  // 0: unknown
    std::uint32_t packets_read = 0;
    std::map<std::uint32_t, std::uint32_t> streams;
    std::uint32_t streams_registered = 0;
    movie::PsmfDemuxer demuxer;
    movie::AvcDecoder video_decoder;
    audio::AtracDecoder audio_decoder;
    std::optional<movie::AccessUnit> pending_video;
    std::optional<movie::AccessUnit> pending_audio;
    movie::Picture picture;
    std::uint64_t pictures_decoded = 0;
};

struct MpegState {
    std::map<std::uint32_t, std::unique_ptr<MpegContext>> contexts;
    std::uint32_t stream_packets = 0;
};

MpegState& mpeg_state();
// The context of the handle in a0, or null.
MpegContext* context_of(const kestle::AllegrexContext& ctx);

// Pulls packs out of the ring until a unit of the kind is ready or the ring
// is empty; true when one is ready.
bool feed_video(kestle::GuestMemory& memory, MpegContext& context);
bool feed_audio(kestle::GuestMemory& memory, MpegContext& context);

// The optional trace line (the first `traced` argument registers), then
// Kernel::finish with the result.
void finish_mpeg(kestle::AllegrexContext& ctx, const char* name, std::uint32_t result, const std::string& detail,
                 std::uint32_t traced);
bool tracing();

void register_ringbuffer(HleRegistrar& registrar);
void register_library(HleRegistrar& registrar);
void register_decoding(HleRegistrar& registrar);
void register_jpeg(HleRegistrar& registrar);

}  // namespace mpeg
}  // namespace zorvik

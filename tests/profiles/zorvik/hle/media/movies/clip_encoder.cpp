/*
 * Paints synthetic pictures and runs them through libx264, handing back its packets as stamped
 * units. Each frame goes in by itself and whatever the encoder has ready is taken out at once; a
 * null frame at the end releases what it still holds. One struct owns the libav objects, so an
 * exception at any step frees them.
 */
#include "tests/profiles/zorvik/hle/media/movies/clip_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <stdexcept>
#include <string>

namespace zorvik::testing::movies {

namespace {

struct Encoder {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // The free functions accept null, so a half-filled Encoder can be destroyed too.
    ~Encoder() {
        avcodec_free_context(&context);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
};

void fail(const std::string& what) { throw std::runtime_error("clip encoder: " + what); }

// A flat level with a moving diagonal pattern, so that P- and B-frames
// have motion to code.
void paint(AVFrame* f, int i) {
    const int level = frame_level(i);
    for (int y = 0; y < f->height; ++y) {
        for (int x = 0; x < f->width; ++x) {
            // Bands 8 wide that shift by 4 per frame. Level plus 6 must stay within a byte: frame
            // 26 peaks at 254, frame 27 would wrap.
            const int ripple = ((x + y + 4 * i) / 8) % 2 == 0 ? 6 : -6;
            f->data[0][y * f->linesize[0] + x] = static_cast<std::uint8_t>(level + ripple);
        }
    }
    for (int y = 0; y < (f->height + 1) / 2; ++y) {
        for (int x = 0; x < (f->width + 1) / 2; ++x) {
            f->data[1][y * f->linesize[1] + x] = static_cast<std::uint8_t>(128 + (x / 16) % 8);
            f->data[2][y * f->linesize[2] + x] = static_cast<std::uint8_t>(128 - (y / 16) % 8);
        }
    }
}

void collect(Encoder& e, std::vector<StampedUnit>& units) {
    for (;;) {
        const int r = avcodec_receive_packet(e.context, e.packet);
        // Both codes end a normal round: EAGAIN asks for another frame, EOF follows the flush.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
        if (r < 0) fail("receive packet");
        StampedUnit unit;
        // Copied out, because the unref below gives up the packet's bytes.
        unit.data.assign(e.packet->data, e.packet->data + e.packet->size);
        // dts may start below 0 with B-frames; two frames of lead keep both
        // stamps positive.
        unit.pts = 90000 + (e.packet->pts + 2) * 3003;
        // One time base unit is 1001/30000 s, or 3003 ticks of 90 kHz. A stamp of -2 becomes
        // 90000, and 0 becomes 96006.
        unit.dts = 90000 + (e.packet->dts + 2) * 3003;
        units.push_back(std::move(unit));
        av_packet_unref(e.packet);
    }
}

}  // namespace

std::vector<StampedUnit> encode_clip(const ClipOptions& options) {
    // The encoder's statistics lines are noise in test output.
    av_log_set_level(AV_LOG_WARNING);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (codec == nullptr) fail("libavcodec has no libx264 encoder");
    Encoder e;
    e.context = avcodec_alloc_context3(codec);
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();
    if (e.context == nullptr || e.frame == nullptr || e.packet == nullptr) fail("out of memory");
    AVCodecContext* c = e.context;
    c->width = options.width;
    c->height = options.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1001, 30000};
    c->framerate = AVRational{30000, 1001};
    // A group as long as the clip, with scene cuts off, leaves only the first frame intra-coded.
    c->gop_size = options.frames;
    c->max_b_frames = options.b_frames ? 2 : 0;
    c->thread_count = 1;
    av_opt_set(c->priv_data, "preset", "veryfast", 0);
    // The delimiters mark where each access unit starts; b-adapt=0 fixes the B-frame pattern
    // regardless of the picture content.
    const std::string params = std::string("aud=1:annexb=1:scenecut=0:bframes=") + (options.b_frames ? "2:b-adapt=0" : "0");
    av_opt_set(c->priv_data, "x264-params", params.c_str(), 0);
    if (avcodec_open2(c, codec, nullptr) < 0) fail("open");

    e.frame->format = AV_PIX_FMT_YUV420P;
    e.frame->width = options.width;
    e.frame->height = options.height;
    if (av_frame_get_buffer(e.frame, 0) < 0) fail("frame buffer");
    std::vector<StampedUnit> units;
    for (int i = 0; i < options.frames; ++i) {
        // The encoder may still hold a reference to the last picture; painting over it would
        // change a frame not yet coded.
        if (av_frame_make_writable(e.frame) < 0) fail("frame writable");
        paint(e.frame, i);
        e.frame->pts = i;
        if (avcodec_send_frame(c, e.frame) < 0) fail("send frame");
        collect(e, units);
    }
    // Without the flush, frames held for reordering or lookahead would be missing from the clip.
    if (avcodec_send_frame(c, nullptr) < 0) fail("flush");
    collect(e, units);
    return units;
}

}  // namespace zorvik::testing::movies

/*
 * Wraps one libavcodec context so that a coded ATRAC frame goes in and clamped 16-bit stereo comes
 * out of the same call. open() builds the context, packet and frame together, decode() reuses them
 * for each block, and reset() drops the codec's history without closing. Failures come back as
 * false or 0, and a failed open() leaves the decoder closed, so is_open() only has to test the
 * context pointer.
 */
#include "profiles/zorvik/hle/media/atrac_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zorvik::audio {

// The three libavcodec pointers are either all null or all set once open() returns. Nothing frees
// them when Impl itself is destroyed, so the AtracDecoder destructor has to call close().
struct AtracDecoder::Impl {
    AtracCodec codec = AtracCodec::atrac3;
    std::uint32_t channels = 0;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    // Can run on a closed decoder or twice in a row: the libavcodec free functions accept null and
    // set each pointer back to null.
    void close() {
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }
};

namespace {

// libavcodec's input padding, which it may read past the real data.
constexpr std::size_t input_padding = 64;
static_assert(input_padding >= AV_INPUT_BUFFER_PADDING_SIZE);

std::int16_t to_i16(float v) {
    const double scaled = std::nearbyint(double(v) * 32768.0);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

}  // namespace

AtracDecoder::AtracDecoder() : impl(std::make_unique<Impl>()) {}

AtracDecoder::~AtracDecoder() { impl->close(); }

bool AtracDecoder::available() { return true; }

bool AtracDecoder::open(AtracCodec codec, std::uint32_t channels, std::uint32_t block_align,
                        std::span<const std::uint8_t> extradata) {
    Impl& d = *impl;
    d.close();
    if ((channels != 1 && channels != 2) || block_align == 0 || block_align > 0x7FFFFFFF) return false;
    const AVCodec* decoder =
        avcodec_find_decoder(codec == AtracCodec::atrac3plus ? AV_CODEC_ID_ATRAC3P : AV_CODEC_ID_ATRAC3);
    if (decoder == nullptr) return false;
    d.context = avcodec_alloc_context3(decoder);
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (d.context == nullptr || d.packet == nullptr || d.frame == nullptr) {
        d.close();
        return false;
    }
    av_channel_layout_default(&d.context->ch_layout, static_cast<int>(channels));
    d.context->sample_rate = 44100;
    d.context->block_align = static_cast<int>(block_align);
    // decode() expects a packet's frame right after sending it; frame threading would hold output
    // back by some packets.
    d.context->thread_count = 1;
    d.context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (!extradata.empty()) {
        auto* copy = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + input_padding));
        if (copy == nullptr) {
            d.close();
            return false;
        }
        std::memcpy(copy, extradata.data(), extradata.size());
        // The context owns this copy from here on and avcodec_free_context releases it, which is
        // why it comes from av_mallocz and not from a vector.
        d.context->extradata = copy;
        d.context->extradata_size = static_cast<int>(extradata.size());
    }
    if (avcodec_open2(d.context, decoder, nullptr) < 0) {
        d.close();
        return false;
    }
    d.codec = codec;
    d.channels = channels;
    return true;
}

std::uint64_t AtracDecoder::decode(std::span<const std::uint8_t> input, std::int16_t* out) {
    Impl& d = *impl;
    if (d.context == nullptr || input.empty() || input.size() > 0x7FFFFFFF) return 0;
    av_packet_unref(d.packet);
    if (av_new_packet(d.packet, static_cast<int>(input.size())) < 0) return 0;
    std::memcpy(d.packet->data, input.data(), input.size());
    if (avcodec_send_packet(d.context, d.packet) < 0) return 0;
    if (avcodec_receive_frame(d.context, d.frame) < 0) return 0;
    AVFrame* f = d.frame;
    const auto format = static_cast<AVSampleFormat>(f->format);
    if ((format != AV_SAMPLE_FMT_FLTP && format != AV_SAMPLE_FMT_FLT) || f->nb_samples <= 0) {
        av_frame_unref(f);
        return 0;
    }
    const int channels = f->ch_layout.nb_channels;
    if (channels < 1) {
        av_frame_unref(f);
        return 0;
    }
    // The caller's buffer holds one nominal frame, so a longer decoded frame is cut to 1024 or
    // 2048 samples per channel.
    const std::uint64_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(f->nb_samples), atrac_frame_samples(d.codec));
    const bool planar = format == AV_SAMPLE_FMT_FLTP;
    // Planar output has one array per channel; packed output interleaves them, so right sample 3
    // of a stereo frame is at index 2 * 3 + 1 = 7.
    const auto sample = [&](int c, std::uint64_t i) {
        return planar ? reinterpret_cast<const float*>(f->extended_data[c])[i]
                      : reinterpret_cast<const float*>(f->extended_data[0])[static_cast<std::uint64_t>(channels) * i +
                                                                            static_cast<std::uint64_t>(c)];
    };
    const int right_channel = channels >= 2 ? 1 : 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        out[2 * i] = to_i16(sample(0, i));
        out[2 * i + 1] = to_i16(sample(right_channel, i));
    }
    av_frame_unref(f);
    return count;
}

void AtracDecoder::reset() {
    if (impl->context != nullptr) avcodec_flush_buffers(impl->context);
}

bool AtracDecoder::is_open() const { return impl->context != nullptr; }

AtracCodec AtracDecoder::codec() const { return impl->codec; }

}  // namespace zorvik::audio

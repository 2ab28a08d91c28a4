/*
 * Feeds H.264 access units to libavcodec and copies each finished frame into packed planes that
 * the caller owns. open() builds the context, packet and frame together; decode() then sends one
 * unit and asks for one picture, drain() signals the end of the stream and fetches what is left,
 * and reset() makes the decoder accept input again. Both picture paths end in Impl::take().
 */
#include "profiles/zorvik/hle/media/avc_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>

namespace zorvik::movie {

struct AvcDecoder::Impl {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    bool draining = false;

    // The libavcodec free functions accept null and set the pointer to null, so this works on a
    // half-opened decoder and when repeated.
    void close() {
        avcodec_free_context(&context);
        av_packet_free(&packet);
        av_frame_free(&frame);
        draining = false;
    }

    bool take(Picture& out);
};

namespace {

void copy_plane(const std::uint8_t* source, int stride, std::uint32_t width, std::uint32_t height,
                std::vector<std::uint8_t>& plane) {
    plane.resize(std::size_t{width} * height);
    // Copied row by row because libavcodec may pad its lines: with a width of 480 and a stride of
    // 512, 32 bytes are skipped per row.
    for (std::uint32_t row = 0; row < height; ++row) {
        std::memcpy(plane.data() + std::size_t{row} * width, source + std::ptrdiff_t{stride} * row, width);
    }
}

}  // namespace

bool AvcDecoder::Impl::take(Picture& out) {
    if (avcodec_receive_frame(context, frame) < 0) return false;
    const auto format = static_cast<AVPixelFormat>(frame->format);
    // Only planar 8-bit 4:2:0 fits Picture. Another format is discarded and looks to the caller
    // like no picture being ready.
    if ((format != AV_PIX_FMT_YUV420P && format != AV_PIX_FMT_YUVJ420P) || frame->width <= 0 || frame->height <= 0) {
        av_frame_unref(frame);
        return false;
    }
    out.width = static_cast<std::uint32_t>(frame->width);
    out.height = static_cast<std::uint32_t>(frame->height);
    out.full_range = format == AV_PIX_FMT_YUVJ420P || frame->color_range == AVCOL_RANGE_JPEG;
    copy_plane(frame->data[0], frame->linesize[0], out.width, out.height, out.y);
    copy_plane(frame->data[1], frame->linesize[1], chroma_width(out), chroma_height(out), out.cb);
    copy_plane(frame->data[2], frame->linesize[2], chroma_width(out), chroma_height(out), out.cr);
    av_frame_unref(frame);
    return true;
}

AvcDecoder::AvcDecoder() : impl(std::make_unique<Impl>()) {}

AvcDecoder::~AvcDecoder() {
    if (impl) impl->close();
}

AvcDecoder::AvcDecoder(AvcDecoder&&) noexcept = default;

AvcDecoder& AvcDecoder::operator=(AvcDecoder&& other) noexcept {
    if (this != &other) {
        // Deleting Impl does not free the libavcodec objects it points to, so they are closed
        // before the pointer is replaced.
        if (impl) impl->close();
        impl = std::move(other.impl);
    }
    return *this;
}

bool AvcDecoder::available() { return avcodec_find_decoder(AV_CODEC_ID_H264) != nullptr; }

bool AvcDecoder::open() {
    // A moved-from decoder has no Impl; opening gives it a new one.
    if (!impl) impl = std::make_unique<Impl>();
    Impl& d = *impl;
    d.close();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) return false;
    d.context = avcodec_alloc_context3(codec);
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    if (d.context == nullptr || d.packet == nullptr || d.frame == nullptr) {
        d.close();
        return false;
    }
    d.context->thread_count = 1;
    d.context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(d.context, codec, nullptr) < 0) {
        d.close();
        return false;
    }
    return true;
}

bool AvcDecoder::decode(std::span<const std::uint8_t> unit, Picture& out) {
    // av_new_packet takes an int, hence the size limit.
    if (!is_open() || unit.empty() || unit.size() > 0x7FFFFFFF || impl->draining) return false;
    Impl& d = *impl;
    av_packet_unref(d.packet);
    // av_new_packet zeroes libavcodec's input padding behind the data.
    if (av_new_packet(d.packet, static_cast<int>(unit.size())) < 0) return false;
    std::memcpy(d.packet->data, unit.data(), unit.size());
    const int sent = avcodec_send_packet(d.context, d.packet);
    av_packet_unref(d.packet);
    if (sent < 0) return false;
    return d.take(out);
}

bool AvcDecoder::drain(Picture& out) {
    if (!is_open()) return false;
    Impl& d = *impl;
    if (!d.draining) {
        // A null packet marks the end of the stream and is sent once; later calls only fetch.
        avcodec_send_packet(d.context, nullptr);
        d.draining = true;
    }
    return d.take(out);
}

void AvcDecoder::reset() {
    if (!is_open()) return;
    // Flushing discards pictures still held back and ends the drained state, so decoding can
    // resume, for example after a seek.
    avcodec_flush_buffers(impl->context);
    impl->draining = false;
}

void AvcDecoder::close() {
    if (impl) impl->close();
}

bool AvcDecoder::is_open() const { return impl && impl->context != nullptr; }

}  // namespace zorvik::movie

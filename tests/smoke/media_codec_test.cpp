// libavcodec: the decoders the game's movies and audio need exist, and an
// H.264 clip made here by libx264 decodes back to frames of the right size.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/error.h>
}

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 5;

std::string av_error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The FFmpeg free functions take the address of a pointer and null it. Here that clears just the
// local parameter, which is enough because unique_ptr forgets the pointer itself.
struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;

// A moving diagonal gradient: plain enough to compress well, varied enough
// that a wrong plane or stride would show in the decoded luma.
std::uint8_t luma_at(int frame, int x, int y) {
  // Values run from 16 to 215, and each frame shifts the pattern by four pixels. For frame 1 at
  // (10, 20): (10 + 20 + 4) * 3 = 102, plus 16 gives 118.
  return static_cast<std::uint8_t>(16 + ((x + y + 4 * frame) * 3) % 200);
}

TEST(SmokeFfmpeg, GameDecodersArePresent) {
  const AVCodec* h264 = avcodec_find_decoder_by_name("h264");
  ASSERT_NE(h264, nullptr) << "libavcodec: no \"h264\" decoder";
  EXPECT_EQ(h264->type, AVMEDIA_TYPE_VIDEO);
  const AVCodec* atrac = avcodec_find_decoder_by_name("atrac3plus");
  ASSERT_NE(atrac, nullptr) << "libavcodec: no \"atrac3plus\" decoder";
  EXPECT_EQ(atrac->id, AV_CODEC_ID_ATRAC3P);
  EXPECT_EQ(atrac->type, AVMEDIA_TYPE_AUDIO);
}

TEST(SmokeFfmpeg, Libx264ClipDecodesToFramesOfTheRightSize) {
  const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
  ASSERT_NE(encoder, nullptr) << "libavcodec: no \"libx264\" encoder";
  CodecContext enc(avcodec_alloc_context3(encoder));
  ASSERT_TRUE(enc);
  enc->width = kWidth;
  enc->height = kHeight;
  enc->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick per frame at 30 frames a second, so the plain frame number serves as the pts below.
  enc->time_base = AVRational{1, 30};
  enc->framerate = AVRational{30, 1};
  enc->gop_size = kFrames;
  enc->thread_count = 1;
  // Private options take effect when the encoder opens, so this has to come before avcodec_open2.
  av_opt_set(enc->priv_data, "preset", "ultrafast", 0);
  int err = avcodec_open2(enc.get(), encoder, nullptr);
  ASSERT_EQ(err, 0) << "libx264: avcodec_open2 failed: " << av_error(err);

  Frame frame(av_frame_alloc());
  // av_frame_get_buffer works out the plane sizes from these three fields, so they must be set
  // first. It may pad the rows, which is why the loops below step by linesize and not by width.
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kWidth;
  frame->height = kHeight;
  ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);

  std::vector<Packet> packets;
  Packet packet(av_packet_alloc());
  // Takes packets until the encoder has no more to give. EAGAIN means it wants another frame and
  // EOF that it is fully flushed, so both count as success; any other code returns false and stays
  // in err for the caller's message. Packets are cloned because the receiving packet is reused.
  auto drain_encoder = [&] {
    while ((err = avcodec_receive_packet(enc.get(), packet.get())) == 0) {
      packets.emplace_back(av_packet_clone(packet.get()));
      av_packet_unref(packet.get());
    }
    return err == AVERROR(EAGAIN) || err == AVERROR_EOF;
  };
  for (int i = 0; i < kFrames; ++i) {
    // The encoder may still hold a reference to the buffer from the previous send. This call gives
    // the frame a private copy in that case, so the new picture does not overwrite one still being
    // encoded.
    ASSERT_EQ(av_frame_make_writable(frame.get()), 0);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) frame->data[0][y * frame->linesize[0] + x] = luma_at(i, x, y);
    // 4:2:0 chroma planes are half size in both directions, here 32 by 24, and 128 is neutral
    // grey.
    for (int plane = 1; plane < 3; ++plane)
      for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) frame->data[plane][y * frame->linesize[plane] + x] = 128;
    frame->pts = i;
    err = avcodec_send_frame(enc.get(), frame.get());
    ASSERT_EQ(err, 0) << "libx264: avcodec_send_frame failed: " << av_error(err);
    ASSERT_TRUE(drain_encoder()) << "libx264: avcodec_receive_packet failed: " << av_error(err);
  }
  // A null frame starts the flush. Without it, frames the encoder holds back for lookahead would
  // be missing from the clip.
  ASSERT_EQ(avcodec_send_frame(enc.get(), nullptr), 0);
  ASSERT_TRUE(drain_encoder()) << "libx264: flushing failed: " << av_error(err);
  ASSERT_FALSE(packets.empty()) << "libx264: the clip has no packets";

  const AVCodec* decoder = avcodec_find_decoder_by_name("h264");
  ASSERT_NE(decoder, nullptr) << "libavcodec: no \"h264\" decoder";
  // No extradata is copied across: the encoder was opened without the global header flag, so the
  // stream carries its parameter sets in its own packets.
  CodecContext dec(avcodec_alloc_context3(decoder));
  dec->thread_count = 1;
  err = avcodec_open2(dec.get(), decoder, nullptr);
  ASSERT_EQ(err, 0) << "h264: avcodec_open2 failed: " << av_error(err);

  int decoded = 0;
  long luma_error = 0;
  Frame out(av_frame_alloc());
  // Mirrors drain_encoder. The decoder hands frames out in display order, so the running count
  // doubles as the frame number for luma_at. Wrongly sized or surplus frames are left out of the
  // pixel comparison but are still counted.
  auto drain_decoder = [&] {
    while ((err = avcodec_receive_frame(dec.get(), out.get())) == 0) {
      EXPECT_EQ(out->width, kWidth) << "h264: decoded frame " << decoded;
      EXPECT_EQ(out->height, kHeight) << "h264: decoded frame " << decoded;
      EXPECT_EQ(out->format, AV_PIX_FMT_YUV420P) << "h264: decoded frame " << decoded;
      if (out->width == kWidth && out->height == kHeight && decoded < kFrames) {
        for (int y = 0; y < kHeight; ++y)
          for (int x = 0; x < kWidth; ++x)
            luma_error += std::abs(out->data[0][y * out->linesize[0] + x] - luma_at(decoded, x, y));
      }
      ++decoded;
      av_frame_unref(out.get());
    }
    return err == AVERROR(EAGAIN) || err == AVERROR_EOF;
  };
  for (const Packet& p : packets) {
    err = avcodec_send_packet(dec.get(), p.get());
    ASSERT_EQ(err, 0) << "h264: avcodec_send_packet failed: " << av_error(err);
    ASSERT_TRUE(drain_decoder()) << "h264: avcodec_receive_frame failed: " << av_error(err);
  }
  // Flushes the decoder, which can hold frames back for reordering until it knows that no more
  // input follows.
  ASSERT_EQ(avcodec_send_packet(dec.get(), nullptr), 0);
  ASSERT_TRUE(drain_decoder()) << "h264: flushing failed: " << av_error(err);

  EXPECT_EQ(decoded, kFrames) << "h264: frames decoded from a " << kFrames << "-frame clip";
  // Lossy, but a sound round trip stays within a few levels per pixel.
  const double mean_error = static_cast<double>(luma_error) / (kWidth * kHeight * kFrames);
  EXPECT_LT(mean_error, 8.0) << "h264: decoded picture does not match what was encoded";
}

}  // namespace

/*
 * Encodes 8 kHz mono 16-bit speech into AMR-NB frames through the opencore library, behind the
 * OwnEncoder calls. Open forces the context to the one format the encoder takes, picks the speech
 * mode from the requested bit rate and creates the library state once. SendFrame encodes each
 * frame at once into a queued packet. ReceivePacket hands the queue out in order, and reports the
 * end only after SendFrame got a null frame and the queue has drained. Open must come first, since
 * SendFrame refuses to work without state.
 */
#include "AmrNbEncoder.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/channel_layout.h>
#include <opencore-amrnb/interf_enc.h>
}

namespace tidefin {

namespace {

// Bit rates of the eight speech modes, MR475 ... MR122.
constexpr int kModeRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};
constexpr int kModes = 8;
// A storage-format frame is at most 32 bytes (12.2 kbit/s: 1 header byte + 31).
constexpr int kMaxFrameBytes = 32;

}  // namespace

void AmrNbEncoder::StateCloser::operator()(void* state) const { Encoder_Interface_exit(state); }

int AmrNbEncoder::ModeFor(int64_t bit_rate) {
  if (bit_rate <= 0) return kModes - 1;
  // The strict < keeps the earlier mode on a tie. For example, 7000 is 300 from 6700 and 400 from
  // 7400, so mode 3 is chosen. 5525 is 375 from both 5150 and 5900, so mode 1 stays.
  int best = 0;
  for (int m = 1; m < kModes; ++m)
    if (std::llabs(kModeRates[m] - bit_rate) < std::llabs(kModeRates[best] - bit_rate)) best = m;
  return best;
}

int AmrNbEncoder::ModeBitRate(int mode) { return mode >= 0 && mode < kModes ? kModeRates[mode] : 0; }

int AmrNbEncoder::Open(AVCodecContext* ctx) {
  if (ctx->sample_rate != kSampleRate)
    av_log(ctx, AV_LOG_WARNING, "Requested sampling rate unsupported using closest supported (%d)\n", kSampleRate);
  ctx->sample_rate = kSampleRate;
  ctx->sample_fmt = AV_SAMPLE_FMT_S16;
  av_channel_layout_uninit(&ctx->ch_layout);
  const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  av_channel_layout_copy(&ctx->ch_layout, &mono);
  ctx->frame_size = kFrameSamples;
  ctx->time_base = AVRational{1, kSampleRate};
  ctx->initial_padding = 0;
  mode_ = ModeFor(ctx->bit_rate);
  // The context reports the rate actually used, not the one requested.
  ctx->bit_rate = kModeRates[mode_];
  // The library state survives a second Open; reopening only clears the end flag and drops packets
  // still queued.
  if (!state_) state_.reset(Encoder_Interface_init(0));
  if (!state_) return AVERROR(ENOMEM);
  ended_ = false;
  ready_.clear();
  return 0;
}

int AmrNbEncoder::SendFrame(const AVFrame* frame) {
  if (!state_) return AVERROR(EINVAL);
  if (ended_) return AVERROR_EOF;
  if (!frame) {
    ended_ = true;
    return 0;
  }
  // Because more than 160 samples are refused here, the copy below never overruns speech.
  if (frame->format != AV_SAMPLE_FMT_S16 || frame->ch_layout.nb_channels != 1 || frame->nb_samples > kFrameSamples)
    return AVERROR(EINVAL);
  // A short last frame is completed with silence.
  short speech[kFrameSamples] = {};
  std::memcpy(speech, frame->data[0], static_cast<size_t>(frame->nb_samples) * sizeof(short));
  unsigned char out[kMaxFrameBytes + 8];
  const int size = Encoder_Interface_Encode(state_.get(), static_cast<Mode>(mode_), speech, out, 0);
  if (size <= 0 || size > kMaxFrameBytes) return AVERROR_EXTERNAL;
  PacketPtr pkt = MakePacket();
  if (!pkt || av_new_packet(pkt.get(), size) < 0) return AVERROR(ENOMEM);
  std::memcpy(pkt->data, out, static_cast<size_t>(size));
  // With the time base of 1/8000, pts counts samples, so each packet lasts 160 ticks, or 20 ms.
  pkt->pts = pkt->dts = frame->pts;
  pkt->duration = kFrameSamples;
  pkt->flags |= AV_PKT_FLAG_KEY;
  ready_.push_back(std::move(pkt));
  return 0;
}

int AmrNbEncoder::ReceivePacket(AVPacket* pkt) {
  if (ready_.empty()) return ended_ ? AVERROR_EOF : AVERROR(EAGAIN);
  av_packet_move_ref(pkt, ready_.front().get());
  ready_.pop_front();
  return 0;
}

}  // namespace tidefin

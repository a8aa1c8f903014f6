#pragma once
// AMR-NB (narrow-band adaptive multi-rate speech, 8 kHz mono) on libopencore-amrnb, for the
// "3GPP" and "AMR" outputs: the FFmpeg build here decodes AMR-NB but has no encoder for it.
// Each packet is one 20 ms frame of 160 samples in the storage format the AMR and 3GP muxers
// expect (a table-of-contents byte, then the speech bits).
#include <deque>
#include <memory>

#include "engine/EncoderNames.h"
#include "media/AvPtr.h"

namespace tidefin {

class AmrNbEncoder : public OwnEncoder {
 public:
  static constexpr int kSampleRate = 8000;
  static constexpr int kFrameSamples = 160;

  AmrNbEncoder() = default;

  int Open(AVCodecContext* ctx) override;
  int SendFrame(const AVFrame* frame) override;
  int ReceivePacket(AVPacket* pkt) override;

  // The codec's bit rates in mode order (4750 ... 12200); a requested rate takes the nearest
  // one, the lower on a tie; 0 or less takes the highest.
  static int ModeFor(int64_t bit_rate);
  static int ModeBitRate(int mode);

 private:
  struct StateCloser {
    void operator()(void* state) const;
  };
  std::unique_ptr<void, StateCloser> state_;  // the library's encoder state
  int mode_ = 7;
  bool ended_ = false;
  std::deque<PacketPtr> ready_;
};

}  // namespace tidefin

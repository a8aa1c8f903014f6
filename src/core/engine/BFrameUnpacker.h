#pragma once
// MPEG-4 part 2 video as DivX and Xvid stored it in AVI with B-pictures ("packed bitstream"): a
// reference picture and the B-picture after it share one chunk, and the B-picture's own slot
// holds a picture that codes nothing. Decoded as it is, the placeholders and the shared chunks
// put the pictures out of step with their slots; copied as it is, the odd form travels into the
// output. The unpacker hands every picture on alone, the B-picture in the slot of its
// placeholder, so that decoders and copies see one picture per packet in decoding order. Streams
// that are not packed pass through unchanged.
#include <memory>

#include "media/AvPtr.h"

namespace tidefin {

class BFrameUnpacker {
 public:
  // An unpacker for an MPEG-4 part 2 video stream; none for any other stream.
  static std::unique_ptr<BFrameUnpacker> For(const AVStream* st);

  // Hands the packet's data over (nullptr: the end of the input); `pkt` is left empty.
  void Put(AVPacket* pkt);
  // The next packet ready, into `pkt`; false when there is none until the next Put.
  bool Take(AVPacket* pkt);

 private:
  explicit BFrameUnpacker(BsfPtr bsf) : bsf_(std::move(bsf)) {}

  BsfPtr bsf_;
  PacketPtr passing_;  // a packet that goes past the filter as it is
};

}  // namespace tidefin

#include "engine/BFrameUnpacker.h"

namespace tidefin {

std::unique_ptr<BFrameUnpacker> BFrameUnpacker::For(const AVStream* st) {
  if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || st->codecpar->codec_id != AV_CODEC_ID_MPEG4) return nullptr;
  const AVBitStreamFilter* filter = av_bsf_get_by_name("mpeg4_unpack_bframes");
  AVBSFContext* raw = nullptr;
  if (!filter || av_bsf_alloc(filter, &raw) < 0) return nullptr;
  BsfPtr bsf(raw);
  if (avcodec_parameters_copy(bsf->par_in, st->codecpar) < 0) return nullptr;
  bsf->time_base_in = st->time_base;
  if (av_bsf_init(bsf.get()) < 0) return nullptr;
  return std::unique_ptr<BFrameUnpacker>(new BFrameUnpacker(std::move(bsf)));
}

void BFrameUnpacker::Put(AVPacket* pkt) {
  if (av_bsf_send_packet(bsf_.get(), pkt) >= 0 || !pkt) return;
  // Refused (no memory for its copy): the decoder still gets the packet, packed or not.
  refused_ = MakePacket();
  if (refused_) av_packet_move_ref(refused_.get(), pkt);
  av_packet_unref(pkt);
}

bool BFrameUnpacker::Take(AVPacket* pkt) {
  if (refused_) {
    av_packet_move_ref(pkt, refused_.get());
    refused_.reset();
    return true;
  }
  // Anything but a packet (waiting for more input, the end, a damaged one dropped) ends the round.
  return av_bsf_receive_packet(bsf_.get(), pkt) >= 0;
}

}  // namespace tidefin

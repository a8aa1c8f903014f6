#include "engine/BFrameUnpacker.h"

namespace tidefin {

std::unique_ptr<BFrameUnpacker> BFrameUnpacker::For(const AVStream* st) {
  if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || st->codecpar->codec_id != AV_CODEC_ID_MPEG4)
    return nullptr;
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
  if (!pkt) {
    av_bsf_send_packet(bsf_.get(), nullptr);
    return;
  }
  // An empty packet would tell the filter that the input has ended: it goes past the filter as it
  // is, as does one the filter refuses (no memory for its copy).
  const bool empty = !pkt->data && pkt->side_data_elems == 0;
  if (!empty && av_bsf_send_packet(bsf_.get(), pkt) >= 0) return;
  passing_ = MakePacket();
  if (passing_) av_packet_move_ref(passing_.get(), pkt);
  av_packet_unref(pkt);
}

bool BFrameUnpacker::Take(AVPacket* pkt) {
  if (passing_) {
    av_packet_move_ref(pkt, passing_.get());
    passing_.reset();
    return true;
  }
  // Anything but a packet (waiting for more input, the end, a damaged one dropped) ends the round.
  return av_bsf_receive_packet(bsf_.get(), pkt) >= 0;
}

}  // namespace tidefin

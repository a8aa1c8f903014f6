/*
 * Queues sound packets with a running byte count until the picture's end covers them. Hold resets
 * all state and starts holding. Take queues a packet, Advance raises the picture's end and
 * releases from the front, and End stops holding, hands back what starts before the cut and
 * empties the queue.
 */
#include "engine/SoundGate.h"

#include <algorithm>

#include "util/Error.h"

namespace tidefin {

void SoundGate::Hold() {
  holding_ = true;
  picture_end_ = 0;
  cut_ = kNoCut;
  waiting_.clear();
  bytes_ = 0;
}

bool SoundGate::Take(TAVOutputStream* ost, AVPacket* pkt, double start, double end) {
  // Once anything waits, later packets wait too, even ones the picture covers, so a stream's order
  // holds.
  if (!holding_ || (waiting_.empty() && end <= picture_end_)) return false;
  Waiting w;
  w.ost = ost;
  w.pkt = MakePacket();
  if (!w.pkt) throw Error("no memory");
  av_packet_move_ref(w.pkt.get(), pkt);
  w.start = start;
  w.end = end;
  bytes_ += static_cast<size_t>(std::max(w.pkt->size, 0));
  waiting_.push_back(std::move(w));
  return true;
}

void SoundGate::TakeReleasable(std::vector<Waiting>& out) {
  // Stops at the first packet the picture has not reached, unless the bound is exceeded; then the
  // oldest go on until bytes_ is back at or under kMostBytes.
  while (!waiting_.empty() && (waiting_.front().end <= picture_end_ || bytes_ > kMostBytes)) {
    bytes_ -= static_cast<size_t>(std::max(waiting_.front().pkt->size, 0));
    out.push_back(std::move(waiting_.front()));
    waiting_.pop_front();
  }
}

std::vector<SoundGate::Waiting> SoundGate::Advance(double end) {
  std::vector<Waiting> out;
  if (!holding_) return out;
  picture_end_ = std::max(picture_end_, end);
  TakeReleasable(out);
  return out;
}

std::vector<SoundGate::Waiting> SoundGate::End(double cut) {
  std::vector<Waiting> out;
  holding_ = false;
  // cut_ stays set after End, so Cuts keeps dropping later packets.
  cut_ = cut;
  for (Waiting& w : waiting_)
    if (!Cuts(w.start)) out.push_back(std::move(w));
  waiting_.clear();
  bytes_ = 0;
  return out;
}

}  // namespace tidefin

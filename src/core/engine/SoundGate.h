#pragma once
// Sound packets on their way to the muxer wait here while they reach beyond the picture written
// so far, so that the run can still end the sound with the picture when the picture stops early
// (a source whose video was damaged while its sound goes on). Times are seconds of output.
//
// While the gate holds, a packet waits when it ends after the picture's end or when others wait
// before it (the order of a stream's packets is kept); as the picture advances, the waiting
// packets it covers go on. What waits is bounded: past kMostBytes the oldest packets go on
// whatever the picture does. At the end of the run the gate either opens (everything goes on) or
// cuts: packets that start at or after the cut are dropped, then and afterwards.
//
// Not thread-safe: the owner calls it under the lock it writes its outputs with.
#include <cstddef>
#include <deque>
#include <limits>
#include <vector>

#include "media/AvPtr.h"

namespace tidefin {

struct TAVOutputStream;

class SoundGate {
 public:
  static constexpr size_t kMostBytes = size_t{64} << 20;
  static constexpr double kNoCut = std::numeric_limits<double>::infinity();

  struct Waiting {
    TAVOutputStream* ost = nullptr;
    PacketPtr pkt;
    double start = 0;
    double end = 0;
  };

  // Holding from now on (a run with a picture and sound to keep together).
  void Hold();
  bool Holding() const { return holding_; }
  double PictureEnd() const { return picture_end_; }

  // Whether a packet [start, end] must wait; if so the gate takes its data (pkt is left blank).
  bool Take(TAVOutputStream* ost, AVPacket* pkt, double start, double end);
  // Whether a packet starting at `start` is cut off (after End with a cut).
  bool Cuts(double start) const { return start >= cut_; }
  // The picture reaches `end`: the packets that may go on now, in order, including the oldest
  // ones beyond the bound.
  std::vector<Waiting> Advance(double end);
  // The end of the run: the gate opens, and the packets that start before `cut` (kNoCut: all)
  // are handed back in order; the others are dropped.
  std::vector<Waiting> End(double cut);

 private:
  void TakeReleasable(std::vector<Waiting>& out);

  bool holding_ = false;
  double picture_end_ = 0;
  double cut_ = kNoCut;
  std::deque<Waiting> waiting_;
  size_t bytes_ = 0;
};

}  // namespace tidefin

#pragma once
// A video input stream's decoder on a thread of its own. The run's thread reads the packets and
// hands the stream's ones over through a small bounded queue; this thread decodes them in order,
// keeps the stream's timeline as the run's thread would have kept it, and hands each picture back
// with its times through a second small queue. The run's thread filters and encodes the pictures
// in the order they were decoded, so the output is that of a single thread; meanwhile it reads
// on, handles the other streams and scales, while this thread decodes.
//
// The stage follows the run: while the converter is paused it decodes nothing; a damaged packet
// is lost as it would be on the run's thread; the end of the input is a hand-over of its own,
// after which the decoder's held-back pictures come back and the thread ends.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/StreamTimeline.h"
#include "media/AvPtr.h"

namespace tidefin {

class TAVConverter;

class DecoderStage {
 public:
  struct Picture {
    FramePtr frame;
    StreamTimeline timeline;  // the stream's times once the picture was decoded
  };
  // Receives the decoded pictures on the run's thread; may raise (the run fails).
  using TakeFn = std::function<void(Picture&)>;
  static constexpr size_t kPacketDepth = 8;
  static constexpr size_t kPictureDepth = 3;

  // `timeline` is where the stream stands before its first packet.
  DecoderStage(TAVConverter& converter, AVCodecContext* dec, const AVStream* st, const StreamTimeline& timeline,
               int64_t jump_limit);
  // Stops at once: what is queued either way is dropped.
  ~DecoderStage();
  DecoderStage(const DecoderStage&) = delete;
  DecoderStage& operator=(const DecoderStage&) = delete;

  // Queues a packet, taking pictures that are ready meanwhile and while the queue is full.
  void Push(PacketPtr pkt, const TakeFn& take);
  // Takes the pictures that are ready now.
  void TakeReady(const TakeFn& take);
  // Ends the input: takes every picture still to come, the decoder's held-back ones included,
  // and ends the thread. Returns the stream's timeline after the last picture.
  StreamTimeline Finish(const TakeFn& take);
  // Drops everything and ends the thread.
  void Abort();

 private:
  void Run();
  // Takes the ready pictures one by one, without holding the lock while `take` runs.
  void TakeQueued(std::unique_lock<std::mutex>& lock, const TakeFn& take);

  TAVConverter& conv_;
  AVCodecContext* dec_;
  const AVStream* st_;
  StreamTimeline timeline_;  // the stage thread's
  const int64_t jump_limit_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<PacketPtr> packets_;
  bool end_queued_ = false;
  std::deque<Picture> pictures_;
  bool done_ = false;  // the thread has decoded the end of the input
  StreamTimeline final_;
  std::atomic<bool> aborted_{false};
  std::thread thread_;
};

}  // namespace tidefin

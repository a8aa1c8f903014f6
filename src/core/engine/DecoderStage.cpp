/*
 * Implements the decoder stage's hand-overs with one mutex and one condition variable shared by
 * both queues. Every change to packets_, pictures_, end_queued_, done_ or aborted_ is followed by
 * notify_all, and each waiter re-checks its own predicate. The run's thread only pushes packets
 * and takes pictures; the stage thread only pops packets and pushes pictures. Both queues are
 * bounded, so each side can block on the other.
 */
#include "engine/DecoderStage.h"

#include <chrono>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "engine/AVConverter.h"

namespace tidefin {

DecoderStage::DecoderStage(TAVConverter& converter, AVCodecContext* dec, const AVStream* st,
                           const StreamTimeline& timeline, int64_t jump_limit)
    : conv_(converter), dec_(dec), st_(st), timeline_(timeline), jump_limit_(jump_limit) {
  // Started in the body, once every member is constructed; thread_ is declared last.
  thread_ = std::thread([this] { Run(); });
}

DecoderStage::~DecoderStage() { Abort(); }

void DecoderStage::Abort() {
  {
    std::lock_guard lock(mu_);
    aborted_ = true;
    packets_.clear();
    pictures_.clear();
  }
  changed_.notify_all();
  // The destructor calls Abort again after Finish or an earlier Abort; by then the thread is
  // already joined and the join is skipped.
  if (thread_.joinable()) thread_.join();
}

void DecoderStage::TakeQueued(std::unique_lock<std::mutex>& lock, const TakeFn& take) {
  while (!pictures_.empty() && !aborted_) {
    Picture picture = std::move(pictures_.front());
    pictures_.pop_front();
    // The lock is released while take runs, so the stage thread can go on decoding into the slot
    // just freed.
    lock.unlock();
    changed_.notify_all();
    take(picture);
    lock.lock();
  }
}

void DecoderStage::Push(PacketPtr pkt, const TakeFn& take) {
  std::unique_lock lock(mu_);
  for (;;) {
    TakeQueued(lock, take);
    // After Finish has queued the end, further packets are dropped without being queued.
    if (aborted_ || end_queued_) return;
    if (packets_.size() < kPacketDepth) break;
    // The wait also wakes on a waiting picture. Take this case: the stage thread is blocked on a
    // full pictures_ while packets_ is full too. Only taking pictures here lets it move on;
    // without that, both threads would wait for good.
    changed_.wait(lock, [this] { return packets_.size() < kPacketDepth || !pictures_.empty() || aborted_; });
  }
  packets_.push_back(std::move(pkt));
  lock.unlock();
  changed_.notify_all();
}

void DecoderStage::TakeReady(const TakeFn& take) {
  std::unique_lock lock(mu_);
  TakeQueued(lock, take);
}

StreamTimeline DecoderStage::Finish(const TakeFn& take) {
  {
    std::unique_lock lock(mu_);
    end_queued_ = true;
    changed_.notify_all();
    for (;;) {
      TakeQueued(lock, take);
      // The loop ends only when done_ is set and pictures_ is empty. Run sets done_ after its last
      // push, so pictures pushed just before the end are still taken.
      if (aborted_ || (done_ && pictures_.empty())) break;
      changed_.wait(lock, [this] { return done_ || !pictures_.empty() || aborted_; });
    }
  }
  if (thread_.joinable()) thread_.join();
  // final_ is read after the join, which orders it after Run's write.
  return final_;
}

void DecoderStage::Run() {
  // The libraries' log lines of this thread belong to the run.
  TConverterThreadLog log(conv_);
  FramePtr frame = MakeFrame();
  for (;;) {
    PacketPtr pkt;
    bool end = false;
    {
      std::unique_lock lock(mu_);
      // The end is taken only once packets_ is empty, so every queued packet is decoded before the
      // decoder is drained.
      changed_.wait(lock, [this] { return !packets_.empty() || end_queued_ || aborted_; });
      if (aborted_) return;
      if (!packets_.empty()) {
        pkt = std::move(packets_.front());
        packets_.pop_front();
      } else {
        end = true;
      }
    }
    changed_.notify_all();
    // Paused: nothing is decoded until Resume or Stop.
    while (conv_.State() == csPaused && !aborted_) conv_.WaitWhilePaused(std::chrono::milliseconds(100));
    TimelineOnPacket(timeline_, pkt.get(), st_->time_base);
    // A damaged packet is lost; the pictures of the others still come.
    const int sent = avcodec_send_packet(dec_, pkt.get());
    // On any other error the receive loop is skipped; pictures still held come out after a later
    // accepted packet or at the drain.
    if (sent >= 0 || sent == AVERROR(EAGAIN) || sent == AVERROR_EOF) {
      while (frame && avcodec_receive_frame(dec_, frame.get()) >= 0) {
        TimelineOnFrame(timeline_, frame.get(), dec_, st_, jump_limit_);
        // The timeline is copied after TimelineOnFrame, so each picture carries the times as they
        // stood when it was decoded.
        Picture picture{MakeFrame(), timeline_};
        if (picture.frame) av_frame_move_ref(picture.frame.get(), frame.get());
        av_frame_unref(frame.get());
        if (!picture.frame) continue;
        std::unique_lock lock(mu_);
        // Blocks while kPictureDepth pictures wait to be taken; Abort wakes it through aborted_.
        changed_.wait(lock, [this] { return pictures_.size() < kPictureDepth || aborted_; });
        if (aborted_) return;
        pictures_.push_back(std::move(picture));
        lock.unlock();
        changed_.notify_all();
      }
    }
    if (end) break;
  }
  {
    std::lock_guard lock(mu_);
    done_ = true;
    // final_ is set under the same lock as done_, so Finish sees both together.
    final_ = timeline_;
  }
  changed_.notify_all();
}

}  // namespace tidefin

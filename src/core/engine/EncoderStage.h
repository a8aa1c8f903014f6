#pragma once
// An output stream's encoder on a thread of its own. The run's thread decodes, filters and times
// the pictures (or converts the sound into the encoder's blocks) and hands each one over through a
// small bounded queue; this thread encodes them in the same order and writes the packets. Reading
// and decoding what comes next thus overlaps encoding what came before, and the packets are those
// a single thread would have made.
//
// The stage follows the run: while the converter is paused it takes nothing from the queue, a
// failure of the encoder is raised again on the run's thread at its next hand-over, and the end of
// the input is a hand-over of its own after which the thread ends.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "media/AvPtr.h"

namespace tidefin {

class TAVConverter;

class EncoderStage {
 public:
  // `encode` receives each frame, then nullptr for the end of the input; it runs on the stage's
  // thread only.
  using EncodeFn = std::function<void(AVFrame*)>;
  static constexpr size_t kQueueDepth = 4;

  EncoderStage(TAVConverter& converter, EncodeFn encode);
  // Stops at once: frames still queued are dropped (the run failed or is being torn down).
  ~EncoderStage();
  EncoderStage(const EncoderStage&) = delete;
  EncoderStage& operator=(const EncoderStage&) = delete;

  // Queues a frame, waiting while the queue is full. Raises the encoder's failure, if it failed.
  void Push(FramePtr frame);
  // Waits until everything queued is encoded and written, then ends the thread; with
  // `end_of_input` the encoder is told the input has ended first (it writes what it holds back).
  // Raises the encoder's failure, if it failed. Once finished, further calls do nothing.
  void Finish(bool end_of_input);
  // Drops what is queued and ends the thread (without the end-of-input hand-over).
  void Abort();

 private:
  void Run();
  void RaiseFailure();

  TAVConverter& conv_;
  EncodeFn encode_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<FramePtr> queue_;
  bool end_queued_ = false;
  bool flush_ = false;     // the end hands nullptr to the encoder
  bool done_ = false;      // the thread has ended
  std::atomic<bool> aborted_{false};
  bool finished_ = false;  // Finish has returned
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace tidefin

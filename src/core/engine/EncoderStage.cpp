/*
 * Implements the encoder hand-over with one mutex and one condition variable; each state change
 * notifies all waiters, which re-check their own predicates. A failure thrown by encode_ is caught
 * on the stage thread and kept in failure_. The next Push or Finish on the run's thread rethrows
 * it once, after which Finish returns at once.
 */
#include "engine/EncoderStage.h"

#include <chrono>
#include <utility>

#include "engine/AVConverter.h"

namespace tidefin {

EncoderStage::EncoderStage(TAVConverter& converter, EncodeFn encode)
    : conv_(converter), encode_(std::move(encode)) {
  // Started in the body, once every member is constructed; thread_ is declared last.
  thread_ = std::thread([this] { Run(); });
}

EncoderStage::~EncoderStage() { Abort(); }

void EncoderStage::Abort() {
  {
    std::lock_guard lock(mu_);
    aborted_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void EncoderStage::RaiseFailure() {
  if (failure_) {
    // exchange clears failure_ so it is raised only once, and finished_ makes later Finish calls
    // return at once.
    std::exception_ptr failure = std::exchange(failure_, nullptr);
    finished_ = true;
    std::rethrow_exception(failure);
  }
}

void EncoderStage::Push(FramePtr frame) {
  std::unique_lock lock(mu_);
  // done_ also ends the wait, because after a failure the thread no longer takes frames; without
  // it, a Push on a full queue would wait for good.
  changed_.wait(lock, [this] { return queue_.size() < kQueueDepth || done_ || aborted_; });
  RaiseFailure();
  // Frames arriving after the end, a failure or Abort are dropped.
  if (done_ || aborted_ || end_queued_) return;
  queue_.push_back(std::move(frame));
  lock.unlock();
  changed_.notify_all();
}

void EncoderStage::Finish(bool end_of_input) {
  {
    std::unique_lock lock(mu_);
    if (finished_) return;
    // When the thread has already ended, nothing is queued and the wait below returns at once.
    if (!done_ && !aborted_) {
      end_queued_ = true;
      flush_ = end_of_input;
    }
    changed_.notify_all();
    // done_ is set only after the last queued frame and the flush have been encoded.
    changed_.wait(lock, [this] { return done_ || aborted_; });
    RaiseFailure();
    finished_ = true;
  }
  if (thread_.joinable()) thread_.join();
}

void EncoderStage::Run() {
  // The libraries' log lines of this thread belong to the run.
  TConverterThreadLog log(conv_);
  for (;;) {
    FramePtr frame;
    bool end = false;
    bool flush = false;
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [this] { return !queue_.empty() || end_queued_ || aborted_; });
      if (aborted_) break;
      if (!queue_.empty()) {
        frame = std::move(queue_.front());
        queue_.pop_front();
      } else {
        end = true;
        flush = flush_;
      }
    }
    changed_.notify_all();
    // Paused: nothing is encoded until Resume or Stop.
    while (conv_.State() == csPaused && !aborted_) conv_.WaitWhilePaused(std::chrono::milliseconds(100));
    try {
      // An end without flush never calls the encoder.
      if (!end || flush) encode_(end ? nullptr : frame.get());
    } catch (...) {
      std::lock_guard lock(mu_);
      failure_ = std::current_exception();
      // After a failure the thread takes no more frames.
      break;
    }
    if (end) break;
  }
  {
    std::lock_guard lock(mu_);
    done_ = true;
    // Frames left queued after a failure are dropped here.
    queue_.clear();
  }
  changed_.notify_all();
}

}  // namespace tidefin

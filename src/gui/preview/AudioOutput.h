#pragma once
// The preview's sound: signed 16-bit interleaved samples pushed into the default sound output.
// Without an output device (or when it refuses the format) nothing is played and Available() is
// false; the player then runs on its own clock.
#include <memory>
#include <optional>

#include "preview/IAVConfig.h"

class QAudioSink;
class QIODevice;

namespace tidefin::gui {

class AudioOutput {
 public:
  AudioOutput(int sample_rate, int channels);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  bool Available() const { return sink_ != nullptr; }
  // Starts afresh with an empty buffer (at the start and after a seek).
  void Restart();
  void Suspend();
  void Resume();
  // Bytes the device takes now without blocking.
  size_t BytesFree() const;
  // Writes what the device takes of `sound` (the rest is dropped: callers ask for BytesFree).
  void Write(const TPreviewAudio& sound);
  // The timeline position of the sound heard now, once sound has been written since Restart.
  std::optional<double> HeardPosition() const;

 private:
  std::unique_ptr<QAudioSink> sink_;
  QIODevice* device_ = nullptr;  // owned by the sink
  std::optional<double> first_time_;  // timeline time of the first sample written since Restart
  int bytes_per_second_ = 0;
};

}  // namespace tidefin::gui

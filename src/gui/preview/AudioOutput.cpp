/*
 * Plays 16-bit interleaved sound through the default output in push mode and tracks which timeline
 * position is being heard. The constructor leaves sink_ empty when the rate or channel count is
 * not positive, when there is no output device, when the device rejects the format, or when
 * starting fails. Restart empties the buffer and forgets first_time_. The next Write records that
 * chunk's start time. HeardPosition adds the sink's processed playback time to that start.
 */
#include "preview/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

namespace tidefin::gui {

AudioOutput::AudioOutput(int sample_rate, int channels) {
  if (sample_rate <= 0 || channels <= 0) return;
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return;
  QAudioFormat format;
  format.setSampleRate(sample_rate);
  format.setChannelCount(channels);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format)) return;
  sink_ = std::make_unique<QAudioSink>(device, format);
  // A fifth of a second ahead: enough against hiccups, little enough for a quick pause.
  bytes_per_second_ = sample_rate * channels * 2;
  // For example, 48000 Hz stereo gives 192000 bytes per second, so the buffer is 38400 bytes.
  sink_->setBufferSize(bytes_per_second_ / 5);
  Restart();
  // A sink that gave no device to write to is dropped, so Available() reports false.
  if (!device_) sink_.reset();
}

AudioOutput::~AudioOutput() {
  if (sink_) sink_->stop();
}

void AudioOutput::Restart() {
  if (!sink_) return;
  // Stopping before starting again discards what was queued, so playback resumes from the next
  // written chunk.
  sink_->stop();
  device_ = sink_->start();
  // Cleared so that the first chunk written after a seek sets the new reference time.
  first_time_.reset();
}

void AudioOutput::Suspend() {
  if (sink_) sink_->suspend();
}

void AudioOutput::Resume() {
  if (sink_) sink_->resume();
}

size_t AudioOutput::BytesFree() const { return sink_ && device_ ? static_cast<size_t>(sink_->bytesFree()) : 0; }

void AudioOutput::Write(const TPreviewAudio& sound) {
  if (!device_ || !sound.Data()) return;
  // Only the first chunk since Restart counts; later chunks are assumed to follow it without gaps.
  if (!first_time_) first_time_ = sound.start;
  device_->write(reinterpret_cast<const char*>(sound.Data()), static_cast<qint64>(sound.ByteCount()));
}

std::optional<double> AudioOutput::HeardPosition() const {
  if (!sink_ || !first_time_) return std::nullopt;
  // For example, a first chunk at 12.5 s and 800000 µs processed give a heard position of 13.3 s.
  return *first_time_ + static_cast<double>(sink_->processedUSecs()) / 1e6;
}

}  // namespace tidefin::gui

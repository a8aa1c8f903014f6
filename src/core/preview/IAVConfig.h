#pragma once
// What the preview source hands to its two sinks, and the configuration interface a player uses
// to set it up. No media-library types appear here, so a front end can include this file without
// the libraries' headers.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tidefin {

// One picture, ready to paint. The planes stay valid while any copy of the picture (its `owner`)
// lives; the source never writes to a picture it has handed out.
struct TPreviewPicture {
  enum class Format {
    Bgra,     // RGB output: one plane, 4 bytes a pixel in the order B, G, R, A (A is 255); this is
              // QImage::Format_RGB32 / Format_ARGB32 on little-endian machines
    Yuv420p,  // the default: planes Y, U, V (chroma at half width and half height)
  };
  Format format = Format::Bgra;
  int width = 0;
  int height = 0;
  const uint8_t* planes[3] = {nullptr, nullptr, nullptr};
  int strides[3] = {0, 0, 0};  // bytes per row of each plane
  // Sample (pixel) aspect ratio; 0/1 when unknown (paint square pixels).
  int sar_num = 0;
  int sar_den = 1;
  // Presentation time and end on the preview's timeline, in seconds (see TFFPushSource: the
  // timeline starts at 0 with the first pass and runs on through the loop passes).
  double start = 0;
  double stop = 0;
  // The first sample after the start, a seek or a stream change: the timeline jumps here.
  bool discontinuity = false;
  std::shared_ptr<const void> owner;
};

// One piece of sound: signed 16-bit samples, channels interleaved.
struct TPreviewAudio {
  int sample_rate = 0;
  int channels = 0;
  std::shared_ptr<const std::vector<int16_t>> samples;  // frames × channels values
  double start = 0;  // seconds on the preview's timeline, as for pictures
  double stop = 0;
  bool discontinuity = false;

  const int16_t* Data() const { return samples ? samples->data() : nullptr; }
  size_t ByteCount() const { return samples ? samples->size() * sizeof(int16_t) : 0; }
  size_t FrameCount() const { return channels > 0 && samples ? samples->size() / channels : 0; }
};

// Raised for every picture (respectively piece of sound) as it is taken out of the source, on the
// thread that takes it.
using TFFOnBufferEvent = std::function<void(const TPreviewPicture&)>;
using TFFOnAudioBufferEvent = std::function<void(const TPreviewAudio&)>;

// The preview source's configuration. Call these on the thread that controls the source (the
// GUI's main thread); none of them may be called from inside a callback of the source.
class IAVConfig {
 public:
  virtual ~IAVConfig() = default;

  virtual bool HasVideo() const = 0;
  // An audio stream exists and audio is not disabled.
  virtual bool HasAudio() const = 0;
  virtual bool HasSubtitle() const = 0;
  // The video filter text (the VideoFilters format of the filter objects, or libavfilter syntax),
  // run through the same chain as a conversion. Before loading it is only stored; while loaded
  // with video, queued pictures are dropped and the chain is rebuilt at once, so the next picture
  // shows the new filters. Raises Error("Parse Graph Failed with Filter <text>"), ("config graph
  // failed"), ("line filter failed") or ("Can not create filter") when the chain cannot be built;
  // after such a failure while playing, pictures stop until a text that builds is set.
  virtual void SetVideoFilters(const std::string& text) = 0;
  // Takes effect at the next Load.
  virtual void SetDisableAudio(bool disable) = 0;
  virtual void SetOnBuffer(TFFOnBufferEvent event) = 0;
  // Passes through the input; below 1 raises Error("Loop count must be larger than 0"). Takes
  // effect at the next Load.
  virtual void SetLoopCount(int count) = 0;
  virtual void SetOnAudioBuffer(TFFOnAudioBufferEvent event) = 0;
  virtual int AudioStreamCount() const = 0;
  virtual int VideoStreamCount() const = 0;
  virtual int SubtitleStreamCount() const = 0;
  // Size of the filtered pictures, else of the decoded ones; 0 without video.
  virtual int VideoWidth() const = 0;
  virtual int VideoHeight() const = 0;
  // Positions in the stream lists (0 = the first of that kind). While loaded, the queued samples
  // of that kind are dropped and the decoder is reopened for the new stream. An out-of-range
  // position is ignored.
  virtual void SetAudioStream(int position) = 0;
  virtual void SetVideoStream(int position) = 0;
  virtual void SetSubtitleStream(int position) = 0;
  // Pictures as Bgra instead of Yuv420p. Takes effect at the next Load.
  virtual void SetRGBOutput(bool rgb) = 0;
};

}  // namespace tidefin

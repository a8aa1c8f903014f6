#pragma once
// Live inputs of our own that the media libraries open like any input format, chosen by name
// (the converter's input format):
//  - "wavcap" records 16-bit PCM from the desktop's default sound input (PulseAudio, which
//    PipeWire's PulseAudio service also answers), with the sample rate and channel count of the
//    open parameters ("sample_rate", "channels"). One recording runs at a time.
//  - "bmpcap" reads the pixels of a picture of this process at each packet: the input's name is
//    the number the picture was registered under. Pictures are paced by the open parameter
//    "framerate" when it is given.
// Neither opens its name as a file. Packets carry the capture time in microseconds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

struct AVInputFormat;

namespace tidefin {

// A picture whose pixels a "bmpcap" input reads: rows top to bottom without padding, 24-bit
// (B, G, R) or 32-bit (B, G, R, X) pixels.
class TBitmapSource {
 public:
  virtual ~TBitmapSource() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int BitCount() const = 0;
  // False for a picture whose pixels cannot be read as plain memory (such a picture is refused).
  virtual bool PlainPixels() const { return true; }
  // Copies the current pixels (Width × Height × BitCount / 8 bytes).
  virtual void CopyPixels(uint8_t* out, size_t size) = 0;
};

// A picture in memory that the program draws into while a capture reads it.
class TBitmap : public TBitmapSource {
 public:
  TBitmap(int width, int height, int bit_count);
  int Width() const override { return width_; }
  int Height() const override { return height_; }
  int BitCount() const override { return bit_count_; }
  void CopyPixels(uint8_t* out, size_t size) override;
  // Runs `draw` on the pixels while no capture reads them.
  template <class Draw>
  void Paint(Draw&& draw) {
    std::lock_guard lock(mutex_);
    draw(pixels_.data(), pixels_.size());
  }

 private:
  int width_;
  int height_;
  int bit_count_;
  std::mutex mutex_;
  std::vector<uint8_t> pixels_;
};

// Pictures are registered by their owner and reachable under their number while the owner keeps
// them alive (the registry holds weak references; numbers are never reused).
int RegisterBitmap(const std::shared_ptr<TBitmapSource>& bitmap);
void UnregisterBitmap(int id);

// Our own input format of this name ("wavcap", "bmpcap"), or nullptr.
const AVInputFormat* FindCaptureFormat(std::string_view name);

}  // namespace tidefin

#pragma once
// Plays a preview source as fast as it decodes: takes every picture and every piece of sound,
// sleeping on the source's queue signal while nothing is queued.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "preview/FFPushSource.h"

namespace tidefin::test {

struct PreviewTaken {
  std::vector<TPreviewPicture> pictures;
  std::vector<TPreviewAudio> audio;
  bool ended = false;  // the source reached its end
};

class PreviewPlayer {
 public:
  // Hooks the source's queue signal; construct before Load.
  explicit PreviewPlayer(TFFPushSource& source);
  // Takes samples until the end, until `max_pictures` pictures were taken, or until the timeout.
  PreviewTaken Take(size_t max_pictures = static_cast<size_t>(-1),
                    std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Waits until a picture is queued (or the timeout passes); true when one is.
  bool WaitForPicture(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  // Shared with the source's callback, which may still be running on the decoding thread when
  // the player goes (players are usually declared after their source).
  struct Signal {
    std::mutex mu;
    std::condition_variable cv;
    size_t count = 0;
  };
  TFFPushSource& source_;
  std::shared_ptr<Signal> signal_ = std::make_shared<Signal>();
};

// Luma (or, for Bgra, the green channel) of one pixel.
int PixelValue(const TPreviewPicture& p, int x, int y);
// The largest difference between two pixel values in a rectangle of a picture.
int Spread(const TPreviewPicture& p, int x, int y, int w, int h);

}  // namespace tidefin::test

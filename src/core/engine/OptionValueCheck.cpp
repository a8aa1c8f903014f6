#include "engine/OptionValueCheck.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include "media/AvPtr.h"
#include "util/Error.h"
#include "util/Text.h"

namespace tidefin {

namespace {

void RefuseNegative(int64_t value, const char* what, const char* property) {
  if (value >= 0) return;
  throw Error(fmt::format("The {} cannot work", what),
              fmt::format("{} is {}; it must be 0 (chosen from the source or the encoder) or more",
                          property, value));
}

// Library options of the codec context that give a bit rate, a buffer size, a sample rate or a
// channel count ("ab" and "vb" are the bit rate of one kind of stream).
constexpr std::array<std::string_view, 9> kRateOptions = {
    "b", "ab", "vb", "maxrate", "minrate", "bufsize", "bt", "ar", "ac"};

bool IsRateOption(std::string_view name) {
  for (std::string_view r : kRateOptions)
    if (r == name) return true;
  return false;
}

// A line "name=value" of a rate option is checked the way the library will read it, on a codec
// context of its own: a value it refuses, or one it takes as negative, cannot work.
void RefuseRateLine(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return;
  const std::string name = Trim(line.substr(0, eq));
  if (!IsRateOption(name)) return;
  const std::string option = name == "ab" || name == "vb" ? "b" : name;
  const std::string value = line.substr(eq + 1);
  CodecContextPtr ctx(avcodec_alloc_context3(nullptr));
  if (!ctx) throw Error("no memory");
  int ret = av_opt_set(ctx.get(), option.c_str(), value.c_str(), 0);
  if (ret == AVERROR_OPTION_NOT_FOUND) return;  // not an option of this library
  int64_t taken = 0;
  if (ret >= 0) ret = av_opt_get_int(ctx.get(), option.c_str(), 0, &taken);
  if (ret < 0)
    throw Error(fmt::format("The library option line \"{}\" cannot work", line),
                fmt::format("\"{}\" is no value of {} ({})", value, name, AvErrorText(ret)));
  if (taken < 0)
    throw Error(fmt::format("The library option line \"{}\" cannot work", line),
                fmt::format("{} must be 0 or more", name));
}

}  // namespace

void RefuseValuesThatCannotWork(const TAVConvertOptions& options) {
  const TAudioOptions& ao = options.AudioOptions();
  const TVideoOptions& vo = options.VideoOptions();
  RefuseNegative(ao.Bitrate(), "audio bit rate", "AudioOptions.Bitrate");
  RefuseNegative(vo.Bitrate(), "video bit rate", "VideoOptions.Bitrate");
  RefuseNegative(vo.FrameWidth(), "picture width", "VideoOptions.FrameWidth");
  RefuseNegative(vo.FrameHeight(), "picture height", "VideoOptions.FrameHeight");
  RefuseNegative(ao.AudioSampleRate(), "audio sample rate", "AudioOptions.AudioSampleRate");
  RefuseNegative(ao.AudioChannels(), "audio channel count", "AudioOptions.AudioChannels");
  for (const std::string& line : options.CodecOptions()) RefuseRateLine(line);
}

}  // namespace tidefin

// Library option lines ("name=value", one a line) as a profile hands them to the converter: each
// is translated and set on the option templates, and the private options are then gathered for
// the encoders and muxers a profile may name.
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "FuzzSupport.h"
#include "engine/LibraryOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tidefin::fuzz::SetUpQuietly();
  tidefin::LibraryOptionTemplates templates(4);
  std::string_view rest = tidefin::fuzz::AsText(data, size);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
      templates.SetLibraryOption(std::string(line), "");
    else
      templates.SetLibraryOption(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }
  for (const char* name : {"libx264", "aac", "mpeg4"})
    if (const AVCodec* codec = avcodec_find_encoder_by_name(name)) {
      AVDictionary* options = templates.PrivateOptionsFor(codec);
      av_dict_free(&options);
    }
  if (const AVOutputFormat* mp4 = av_guess_format("mp4", nullptr, nullptr)) {
    AVDictionary* options = templates.PrivateOptionsFor(mp4);
    av_dict_free(&options);
  }
  return 0;
}

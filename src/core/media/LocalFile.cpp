/*
 * Forces every name the engine opens through the file protocol by prefixing "file:". A protocol
 * whitelist of "file" alone is set on open options or on a context, so nested opens stay local
 * too.
 */
#include "media/LocalFile.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
}

namespace tidefin {

std::string LocalFileUrl(std::string_view path) {
  std::string url = "file:";
  url += path;
  return url;
}

void RestrictToLocalFiles(AVDictionary** options) {
  av_dict_set(options, "protocol_whitelist", kLocalProtocols, 0);
}

int RestrictToLocalFiles(AVFormatContext* ctx) {
  return av_opt_set(ctx, "protocol_whitelist", kLocalProtocols, 0);
}

int OpenLocalOutput(AVIOContext** pb, std::string_view path, const AVIOInterruptCB* interrupt) {
  AVDictionary* options = nullptr;
  RestrictToLocalFiles(&options);
  // The options dictionary is built and freed here, so any entries avio_open2 leaves unused are
  // discarded.
  const int ret = avio_open2(pb, LocalFileUrl(path).c_str(), AVIO_FLAG_WRITE, interrupt, &options);
  av_dict_free(&options);
  return ret;
}

}  // namespace tidefin

// Which muxers may make a target: every container the catalogue's profiles reach is taken, and the
// muxers that turn a target name into something else than one local file are refused by name.
#include <gtest/gtest.h>

#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "engine/AVConverter.h"
#include "engine/OutputFormatAllowList.h"
#include "host/RecordingHost.h"
#include "profiles/Catalogue.h"

using namespace tidefin;

namespace {

TEST(OutputFormatAllowList, EveryCatalogueProfileWritesThroughAnAllowedMuxer) {
  RecordingHost host;
  ScopedHost scoped{host};
  TAVProfileList list;
  LoadCatalogue(list);
  ASSERT_GT(list.Count(), 0);
  for (int i = 0; i < list.Count(); ++i) {
    TAVProfile& p = list.Profiles(i);
    SCOPED_TRACE(p.Description());
    TAVConverter conv(&host);
    ASSERT_TRUE(p.ApplyToConverter(conv));
    // The engine's muxer: the one the profile names, else the one the target's ending chooses.
    const std::string& named = conv.ConvertOptions().OutputFormat();
    const std::string target = "/out/clip" + p.Extension();
    const AVOutputFormat* format = named.empty() ? av_guess_format(nullptr, target.c_str(), nullptr)
                                                 : av_guess_format(named.c_str(), nullptr, nullptr);
    ASSERT_NE(format, nullptr) << (named.empty() ? target : named);
    EXPECT_TRUE(AllowedOutputFormat(format->name)) << format->name;
    EXPECT_FALSE(RefusedOutputFormat(format).has_value()) << format->name;
  }
}

TEST(OutputFormatAllowList, MuxersThatMakeMoreOrOtherThanOneFileAreRefusedByName) {
  const char* const refused[] = {"tee",          "segment",   "stream_segment",  "hls",
                                 "dash",         "rtp",       "rtp_mpegts",      "rtsp",
                                 "fifo",         "fifo_test", "smoothstreaming", "image2pipe",
                                 "yuv4mpegpipe", "null",      "framemd5",        "hash",
                                 "chromaprint",  "sdl2"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(AllowedOutputFormat(name));
    const AVOutputFormat* format = av_guess_format(name, nullptr, nullptr);
    if (!format) continue;  // not in this build of the library
    const auto reason = RefusedOutputFormat(format);
    ASSERT_TRUE(reason.has_value());
    // Named by the muxer's first name (some have more: "stream_segment,ssegment").
    const std::string first =
        std::string(format->name).substr(0, std::string(format->name).find(','));
    EXPECT_TRUE(reason->starts_with(first + " ")) << *reason;
  }
  // The same names chosen by a target's ending.
  for (const char* target : {"/out/list.m3u8", "/out/manifest.mpd"}) {
    SCOPED_TRACE(target);
    const AVOutputFormat* format = av_guess_format(nullptr, target, nullptr);
    ASSERT_NE(format, nullptr);
    EXPECT_TRUE(RefusedOutputFormat(format).has_value()) << format->name;
  }
  EXPECT_TRUE(RefusedOutputFormat(nullptr).has_value());
}

TEST(OutputFormatAllowList, AllowedMuxersExistAndWriteTheirOwnFile) {
  // Every name on the list is a muxer of the library that writes through the file it is given;
  // the picture muxer alone opens its numbered pictures itself.
  void* it = nullptr;
  int allowed = 0;
  while (const AVOutputFormat* f = av_muxer_iterate(&it)) {
    if (!AllowedOutputFormat(f->name)) continue;
    ++allowed;
    SCOPED_TRACE(f->name);
    EXPECT_EQ((f->flags & AVFMT_NOFILE) != 0, std::string(f->name) == "image2");
  }
  EXPECT_GT(allowed, 40);
}

}  // namespace

// The video filter chain on generated pictures: our rotation (sizes, sample positions, fill),
// libavfilter steps around it, the AviSynth bridge against the stand-in library, and the reasons a
// chain cannot be built.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/graph/AviSynthLibrary.h"
#include "engine/graph/FontFamily.h"
#include "engine/graph/RotateStage.h"
#include "engine/graph/VideoFilterChain.h"

extern "C" {
#include <libavutil/common.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

namespace tidefin {
namespace {

// Library log lines at level error and above, while it lives.
class LogCapture {
 public:
  LogCapture() {
    // lines_ is static and shared by every LogCapture, so constructing one drops whatever an
    // earlier capture kept.
    lines_.clear();
    // The callback is process-wide. It stays installed until this object is destroyed, which puts
    // back the library's default logger.
    av_log_set_callback(&LogCapture::Callback);
  }
  ~LogCapture() { av_log_set_callback(av_log_default_callback); }
  static std::string Last() { return lines_.empty() ? "" : lines_.back(); }
  // Joins the captured lines without separators. The library's own messages usually end in a
  // newline already.
  static std::string All() {
    std::string all;
    for (const auto& l : lines_) all += l;
    return all;
  }

 private:
  static void Callback(void*, int level, const char* fmt, va_list args) {
    // Lower library log levels are more severe, so anything above AV_LOG_ERROR (warnings, info,
    // debug) is ignored.
    if (level > AV_LOG_ERROR) return;
    char buf[1024];
    // A message longer than the buffer is cut to 1023 characters plus the terminator.
    std::vsnprintf(buf, sizeof buf, fmt, args);
    lines_.emplace_back(buf);
  }
  static inline std::vector<std::string> lines_;
};

using Sample = std::function<int(int plane, int x, int y)>;

// Luma and chroma samples that differ from one position to the next.
int Pattern(int plane, int x, int y) {
  switch (plane) {
    case 0: return (x * 7 + y * 13) & 0xFF;
    case 1: return (x * 3 + y * 5 + 40) & 0xFF;
    default: return (x * 11 + y * 2 + 90) & 0xFF;
  }
}

// Only planar formats with three 8-bit planes are filled. Chroma sizes are rounded up, so a width
// of 791 with log2_chroma_w of 1 gives 396 chroma columns. Bytes past the width in each row are
// left as allocated.
FramePtr MakePicture(int w, int h, AVPixelFormat fmt, const Sample& sample, int64_t pts = 0) {
  FramePtr f = MakeFrame();
  f->format = fmt;
  f->width = w;
  f->height = h;
  f->pts = pts;
  EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
  for (int p = 0; p < 3; ++p) {
    const int pw = p ? AV_CEIL_RSHIFT(w, d->log2_chroma_w) : w;
    const int ph = p ? AV_CEIL_RSHIFT(h, d->log2_chroma_h) : h;
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) f->data[p][y * f->linesize[p] + x] = static_cast<uint8_t>(sample(p, x, y));
  }
  return f;
}

// Reads one 8-bit sample, stepping rows by the plane's linesize rather than by its width.
int At(const AVFrame* f, int plane, int x, int y) { return f->data[plane][y * f->linesize[plane] + x]; }

// Input and output get the same size and pixel format, with square samples. Only the filter text
// varies between tests.
VideoChainParams Params(int w, int h, const std::string& filters, AVPixelFormat fmt = AV_PIX_FMT_YUV420P) {
  VideoChainParams p;
  p.in_width = p.out_width = w;
  p.in_height = p.out_height = h;
  p.in_pix_fmt = p.out_pix_fmt = fmt;
  p.in_sar = {1, 1};
  p.user_filters = filters;
  return p;
}

// Runs one picture through a chain built from `filters`; the filtered picture, or an empty frame
// pointer when the chain could not be built or gave nothing.
FramePtr Filter(const std::string& filters, const AVFrame* picture, VideoFilterChain* keep = nullptr) {
  // Passing `keep` lets the caller inspect the chain after the run, for example its StageCount.
  VideoFilterChain local;
  VideoFilterChain& chain = keep ? *keep : local;
  const int ret = chain.Configure(Params(picture->width, picture->height, filters,
                                         static_cast<AVPixelFormat>(picture->format)));
  EXPECT_EQ(ret, 0) << filters << ": " << LogCapture::All();
  if (ret < 0) return nullptr;
  FramePtr in = MakeFrame();
  // A new reference is pushed, so the caller's frame is neither taken over nor unreferenced by the
  // chain.
  av_frame_ref(in.get(), picture);
  EXPECT_GE(chain.Push(in.get()), 0);
  // Pushing nullptr ends the input. After that, exactly one output picture is expected, and then
  // AVERROR_EOF.
  EXPECT_GE(chain.Push(nullptr), 0);
  FramePtr out = MakeFrame();
  if (chain.Pull(out.get()) != 0) return nullptr;
  FramePtr more = MakeFrame();
  EXPECT_EQ(chain.Pull(more.get()), AVERROR_EOF);
  return out;
}

// ---- the rotation's geometry ----

struct SizeCase {
  int w, h, degrees, out_w, out_h;
};

TEST(RotateGeometry, GivesTheWorkedSizes) {
  // The sizes are the truncated bounding box of the turned picture. For 640x480 at 45 degrees,
  // (640 + 480) * cos 45 is 791.96, which gives 791. For 720x576 at 30 degrees, 720 cos 30 + 576
  // sin 30 is 911.5, giving 911, and 720 sin 30 + 576 cos 30 is 858.8, giving 858.
  const SizeCase cases[] = {{640, 480, 0, 640, 480},   {640, 480, 45, 791, 791},  {640, 480, 90, 480, 640},
                            {640, 480, 180, 640, 480}, {640, 480, 270, 480, 640}, {640, 480, -90, 480, 640},
                            {720, 576, 30, 911, 858},  {640, 480, 360, 640, 480}};
  for (const SizeCase& c : cases) {
    const RotateGeometry g = ComputeRotateGeometry(c.degrees, c.w, c.h);
    EXPECT_EQ(g.out_width, c.out_w) << c.w << "x" << c.h << " at " << c.degrees;
    EXPECT_EQ(g.out_height, c.out_h) << c.w << "x" << c.h << " at " << c.degrees;
  }
  // At 45 degrees the x shift is 480 * sin 45, which is 339.41.
  EXPECT_NEAR(ComputeRotateGeometry(45, 640, 480).transx, 339.41, 0.01);
}

// ---- the rotation on pictures ----

TEST(RotateStage, NoTurnCopiesEverySample) {
  LogCapture log;
  const FramePtr in = MakePicture(64, 48, AV_PIX_FMT_YUV420P, Pattern);
  const FramePtr out = Filter("rotate=0", in.get());
  ASSERT_TRUE(out);
  ASSERT_EQ(out->width, 64);
  ASSERT_EQ(out->height, 48);
  // For 4:2:0, the chroma planes are half the size in each direction: 32x24 for a 64x48 picture.
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < (p ? 24 : 48); ++y)
      for (int x = 0; x < (p ? 32 : 64); ++x) ASSERT_EQ(At(out.get(), p, x, y), Pattern(p, x, y)) << p << x << y;
}

// Where output sample (x, y) of a quarter or half turn of a w x h picture comes from.
struct TurnCase {
  int degrees;
  std::function<std::pair<int, int>(int x, int y, int w, int h)> source;
};

TEST(RotateStage, QuarterAndHalfTurnsMoveEverySampleAndFillNothing) {
  LogCapture log;
  // For 90 degrees, output (x, y) comes from input (y, h - 1 - x). So the top-left output sample
  // is the bottom-left input sample (0, 479). A turn of -90 must map the same way as 270.
  const TurnCase cases[] = {
      {90, [](int x, int y, int, int h) { return std::pair{y, h - 1 - x}; }},
      {180, [](int x, int y, int w, int h) { return std::pair{w - 1 - x, h - 1 - y}; }},
      {270, [](int x, int y, int w, int) { return std::pair{w - 1 - y, x}; }},
      {-90, [](int x, int y, int w, int) { return std::pair{w - 1 - y, x}; }},
  };
  const int w = 640, h = 480;
  const FramePtr in = MakePicture(w, h, AV_PIX_FMT_YUV420P, Pattern);
  for (const TurnCase& c : cases) {
    const FramePtr out = Filter("rotate=" + std::to_string(c.degrees), in.get());
    ASSERT_TRUE(out) << c.degrees;
    const bool quarter = c.degrees % 180 != 0;
    ASSERT_EQ(out->width, quarter ? h : w) << c.degrees;
    ASSERT_EQ(out->height, quarter ? w : h) << c.degrees;
    for (int y = 0; y < out->height; ++y)
      for (int x = 0; x < out->width; ++x) {
        const auto [sx, sy] = c.source(x, y, w, h);
        ASSERT_EQ(At(out.get(), 0, x, y), Pattern(0, sx, sy)) << c.degrees << " at " << x << "," << y;
      }
    // With even sizes, the chroma sample at (x, y) covers luma (2x, 2y). So its source is the luma
    // source mapping halved.
    for (int y = 0; y < out->height / 2; ++y)
      for (int x = 0; x < out->width / 2; ++x) {
        const auto [sx, sy] = c.source(2 * x, 2 * y, w, h);
        ASSERT_EQ(At(out.get(), 1, x, y), Pattern(1, sx / 2, sy / 2)) << c.degrees << " at " << x << "," << y;
      }
  }
}

TEST(RotateStage, EighthTurnFillsTheCornersWithBlack) {
  LogCapture log;
  struct FillCase {
    AVPixelFormat fmt;
    int black;
  };
  // Every format the rotation takes, each filled with its own black.
  for (const FillCase c :
       {FillCase{AV_PIX_FMT_YUV444P, 16}, FillCase{AV_PIX_FMT_YUV422P, 16}, FillCase{AV_PIX_FMT_YUV420P, 16},
        FillCase{AV_PIX_FMT_YUV411P, 16}, FillCase{AV_PIX_FMT_YUV410P, 16}, FillCase{AV_PIX_FMT_YUVJ444P, 0},
        FillCase{AV_PIX_FMT_YUVJ422P, 0}, FillCase{AV_PIX_FMT_YUVJ420P, 0}, FillCase{AV_PIX_FMT_YUV440P, 16},
        FillCase{AV_PIX_FMT_YUVJ440P, 0}}) {
    SCOPED_TRACE(av_get_pix_fmt_name(c.fmt));
    // Luma is 200 and chroma 60 everywhere. Any corner sample that differs from those values was
    // filled.
    const FramePtr in = MakePicture(640, 480, c.fmt, [](int p, int, int) { return p ? 60 : 200; });
    const FramePtr out = Filter("rotate=45", in.get());
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width, 791);
    ASSERT_EQ(out->height, 791);
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(c.fmt);
    // The chroma plane's size for this format, rounded up. For example, 791 with log2 2 gives 198.
    const int cw = AV_CEIL_RSHIFT(791, d->log2_chroma_w);
    const int ch = AV_CEIL_RSHIFT(791, d->log2_chroma_h);
    // The four corners of the 791x791 output lie outside the turned picture. Luma there must be
    // the format's black (16 for limited range, 0 for the J formats), and both chroma planes must
    // be 128.
    for (auto [x, y] : {std::pair{0, 0}, {790, 0}, {0, 790}, {790, 790}}) {
      EXPECT_EQ(At(out.get(), 0, x, y), c.black);
      // Maps the luma corner onto the chroma grid by scaling with cw/791 and ch/791.
      EXPECT_EQ(At(out.get(), 1, x * cw / 791, y * ch / 791), 128);
      EXPECT_EQ(At(out.get(), 2, x * cw / 791, y * ch / 791), 128);
    }
    // The centre comes from the source picture, so it keeps the source values.
    EXPECT_EQ(At(out.get(), 0, 395, 395), 200);
    EXPECT_EQ(At(out.get(), 1, cw / 2, ch / 2), 60);
    // The last chroma column of an odd width is written too.
    EXPECT_EQ(At(out.get(), 1, cw - 1, 0), 128);
    EXPECT_EQ(At(out.get(), 1, cw - 1, ch / 2), 128);
  }
}

TEST(RotateStage, OtherPixelFormatsAreConvertedForIt) {
  LogCapture log;
  const FramePtr in = MakePicture(64, 48, AV_PIX_FMT_YUV420P, Pattern);
  VideoFilterChain chain;
  // The rotation receives rgb24 here, so the chain has to convert it. The quarter turn swaps 64x48
  // to 48x64.
  VideoChainParams p = Params(64, 48, "format=rgb24,rotate=90");
  ASSERT_EQ(chain.Configure(p), 0) << LogCapture::All();
  EXPECT_EQ(chain.OutWidth(), 48);
  EXPECT_EQ(chain.OutHeight(), 64);
  EXPECT_EQ(chain.StageCount(), 3u);
}

// ---- steps in a row ----

TEST(VideoFilterChain, StepsApplyInListOrderAcrossNativeStages) {
  LogCapture log;
  const int w = 64, h = 48;
  const FramePtr in = MakePicture(w, h, AV_PIX_FMT_YUV420P, Pattern);
  VideoFilterChain chain;
  // Flip upside down, turn a quarter, mirror: (x, y) of the result comes from (w-1-y, x) ... of the
  // flipped picture, i.e. from (y', x') with the flip undone.
  const FramePtr out = Filter("vflip,rotate=90,hflip", in.get(), &chain);
  ASSERT_TRUE(out);
  EXPECT_EQ(chain.StageCount(), 3u);
  ASSERT_EQ(out->width, h);
  ASSERT_EQ(out->height, w);
  for (int y = 0; y < out->height; ++y)
    for (int x = 0; x < out->width; ++x) {
      // Working back from output (x, y) through the three steps gives input (y, h - 1 - x). For
      // example, output (0, 0) comes from input (0, 47).
      const int rx = h - 1 - x;                  // undo hflip
      const int fx = y, fy = h - 1 - rx;         // undo the quarter turn
      ASSERT_EQ(At(out.get(), 0, x, y), Pattern(0, fx, h - 1 - fy)) << x << "," << y;  // undo vflip
    }
}

TEST(VideoFilterChain, TimestampsPassThroughEveryStage) {
  LogCapture log;
  VideoFilterChain chain;
  ASSERT_EQ(chain.Configure(Params(32, 32, "negate,rotate=90,vflip")), 0) << LogCapture::All();
  // These times are in microseconds, 40000 apart. Output pts are converted back from the chain's
  // own time base before comparing.
  const int64_t times[] = {1'000'000, 1'040'000, 1'080'000};
  for (int64_t t : times) {
    FramePtr f = MakePicture(32, 32, AV_PIX_FMT_YUV420P, Pattern, t);
    ASSERT_GE(chain.Push(f.get()), 0);
  }
  ASSERT_GE(chain.Push(nullptr), 0);
  FramePtr out = MakeFrame();
  for (int64_t t : times) {
    ASSERT_EQ(chain.Pull(out.get()), 0);
    EXPECT_EQ(av_rescale_q(out->pts, chain.OutTimeBase(), AVRational{1, 1000000}), t);
    // The frame is unreferenced so the next Pull can reuse it.
    av_frame_unref(out.get());
  }
  EXPECT_EQ(chain.Pull(out.get()), AVERROR_EOF);
}

TEST(VideoFilterChain, StandardFiltersChangeTheSamples) {
  LogCapture log;
  const FramePtr in = MakePicture(64, 48, AV_PIX_FMT_YUV420P, Pattern);
  const FramePtr flipped = Filter("vflip", in.get());
  ASSERT_TRUE(flipped);
  for (int y = 0; y < 48; ++y) EXPECT_EQ(At(flipped.get(), 0, 5, y), Pattern(0, 5, 47 - y));
  const FramePtr mirrored = Filter("hflip", in.get());
  ASSERT_TRUE(mirrored);
  for (int x = 0; x < 64; ++x) EXPECT_EQ(At(mirrored.get(), 0, x, 5), Pattern(0, 63 - x, 5));

  // Luma rises by 3 per column from 16, and chroma is neutral. That makes negation and the box
  // easy to check column by column.
  const FramePtr grey = MakePicture(64, 48, AV_PIX_FMT_YUV420P, [](int p, int x, int) { return p ? 128 : 16 + x * 3; });
  const FramePtr negated = Filter("negate", grey.get());
  ASSERT_TRUE(negated);
  for (int x = 0; x < 64; ++x) EXPECT_EQ(At(negated.get(), 0, x, 0), 255 - (16 + x * 3)) << x;

  // The box parameters are x, y, width, height and colour. So the box covers columns 8 to 23 and
  // rows 4 to 13.
  const FramePtr boxed = Filter("drawbox=8:4:16:10:Red", grey.get());
  ASSERT_TRUE(boxed);
  for (int y = 4; y < 14; ++y)
    for (int x = 8; x < 24; ++x) {
      // Red in limited-range BT.601: Y 81, U 90, V 240.
      ASSERT_NEAR(At(boxed.get(), 0, x, y), 81, 1) << x << "," << y;
      ASSERT_NEAR(At(boxed.get(), 2, x / 2, y / 2), 240, 1) << x << "," << y;
    }
  // (30, 30) lies outside the box and (7, 8) lies one column to its left, so both must keep the
  // ramp value.
  EXPECT_EQ(At(boxed.get(), 0, 30, 30), 16 + 30 * 3);
  EXPECT_EQ(At(boxed.get(), 0, 7, 8), 16 + 7 * 3);
  // A box of zero width and height draws nothing, even on its own first row.
  const FramePtr empty_box = Filter("drawbox=8:4:0:0:Red", grey.get());
  ASSERT_TRUE(empty_box);
  for (int x = 0; x < 64; ++x) EXPECT_EQ(At(empty_box.get(), 0, x, 4), 16 + x * 3);
}

// ---- the font a subtitle style asks for ----

TEST(FontFamilyName, ReadsFontsAndTheFirstFaceOfCollections) {
  // The regular and bold files both report the same family. For the collection, the family of its
  // first face is taken.
  EXPECT_EQ(FontFamilyName("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), "DejaVu Sans");
  EXPECT_EQ(FontFamilyName("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"), "DejaVu Sans");
  EXPECT_EQ(FontFamilyName("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"), "Noto Sans CJK JP");
  // A missing file, or one that is not a font, gives no name instead of an error.
  EXPECT_EQ(FontFamilyName("/nonexistent/font.ttf"), std::nullopt);
  EXPECT_EQ(FontFamilyName("/proc/self/status"), std::nullopt);
}

// ---- failures ----

TEST(VideoFilterChain, FailuresLeaveTheReasonInTheLog) {
  struct FailCase {
    const char* filters;
    const char* words;
  };
  const FailCase cases[] = {
      {"nosuchfilter", "No such filter: 'nosuchfilter'"},
      {"[in] vflip [x]", ""},
      {"drawbox=1:2:3:4:notacolour", "notacolour"},
      {"synth=Invert()", "libavisynth"},
  };
  // The bridge library is pointed at a file that does not exist, so the synth step must fail and
  // name the library. The empty path afterwards resets the setting for later tests.
  SetAviSynthLibraryPath("/nonexistent/libavisynth.so");
  for (const FailCase& c : cases) {
    LogCapture log;
    VideoFilterChain chain;
    EXPECT_LT(chain.Configure(Params(32, 32, c.filters)), 0) << c.filters;
    EXPECT_FALSE(chain.Configured());
    EXPECT_NE(LogCapture::All().find(c.words), std::string::npos) << c.filters << ": " << LogCapture::All();
  }
  SetAviSynthLibraryPath("");
}

// ---- the AviSynth bridge against the stand-in library ----

class StandIn {
 public:
  StandIn() {
    SetAviSynthLibraryPath(TIDEFIN_AVS_STANDIN);
    handle_ = dlopen(TIDEFIN_AVS_STANDIN, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle_, nullptr) << dlerror();
  }
  ~StandIn() {
    SetAviSynthLibraryPath("");
    if (handle_) dlclose(handle_);
  }
  std::string LastScript() const { return Call<const char*>("standin_last_script"); }
  int LastVersion() const { return Call<int>("standin_last_version"); }
  int LiveClips() const { return Call<int>("standin_live_clips"); }
  int LiveFrames() const { return Call<int>("standin_live_frames"); }
  int Environments() const { return Call<int>("standin_environments"); }

 private:
  template <class R>
  R Call(const char* name) const {
    // The exported symbol is cast to a function taking no arguments and returning R. A missing
    // symbol fails the test and yields a value-initialised R.
    auto fn = reinterpret_cast<R (*)()>(dlsym(handle_, name));
    EXPECT_NE(fn, nullptr) << name;
    return fn ? fn() : R{};
  }
  void* handle_ = nullptr;
};

TEST(SynthStage, RunsTheScriptOnEveryPictureWithBarsAsCommas) {
  LogCapture log;
  StandIn avs;
  const FramePtr in = MakePicture(64, 48, AV_PIX_FMT_YUV420P, Pattern);
  {
    VideoFilterChain chain;
    // The '|' characters in the script are written as ',' before it reaches the library. Commas
    // would otherwise separate steps of the filter list.
    const FramePtr out = Filter("synth=Fill(200|100|50)", in.get(), &chain);
    ASSERT_TRUE(out);
    EXPECT_EQ(avs.LastScript(), "Fill(200,100,50)");
    EXPECT_EQ(avs.LastVersion(), 2);
    EXPECT_EQ(At(out.get(), 0, 10, 10), 200);
    EXPECT_EQ(At(out.get(), 1, 10, 10), 100);
    EXPECT_EQ(At(out.get(), 2, 10, 10), 50);
    EXPECT_EQ(At(out.get(), 0, 63, 47), 200);
    // After the picture is pulled, no clip or frame from the library is still held. The one
    // environment lives only as long as the chain.
    EXPECT_EQ(avs.LiveClips(), 0);
    EXPECT_EQ(avs.LiveFrames(), 0);
    EXPECT_EQ(avs.Environments(), 1);
  }
  // The chain's scope has ended, so its environment has been released.
  EXPECT_EQ(avs.Environments(), 0);

  const FramePtr inverted = Filter("synth=Invert()", in.get());
  ASSERT_TRUE(inverted);
  for (int y = 0; y < 48; y += 7)
    for (int x = 0; x < 64; x += 5) ASSERT_EQ(At(inverted.get(), 0, x, y), 255 - Pattern(0, x, y));
  // The script produced its output from its own copy, so the caller's frame still holds the
  // pattern.
  EXPECT_EQ(At(in.get(), 0, 5, 5), Pattern(0, 5, 5)) << "the pushed picture itself is not written";
}

TEST(SynthStage, AScriptThatFailsLeavesThePictureUnchanged) {
  LogCapture log;
  StandIn avs;
  const FramePtr in = MakePicture(64, 48, AV_PIX_FMT_YUV420P, Pattern);
  const FramePtr out = Filter("synth=Say(\"a|b\")", in.get());
  ASSERT_TRUE(out);
  EXPECT_EQ(avs.LastScript(), "Say(\"a,b\")");
  for (int y = 0; y < 48; y += 3)
    for (int x = 0; x < 64; x += 3) ASSERT_EQ(At(out.get(), 0, x, y), Pattern(0, x, y));
  EXPECT_EQ(avs.LiveClips(), 0);
}

TEST(SynthStage, AnEmptyScriptCannotBeBuilt) {
  LogCapture log;
  StandIn avs;
  VideoFilterChain chain;
  // "synth" with no script fails to configure, and the last error logged says why.
  EXPECT_LT(chain.Configure(Params(32, 32, "synth")), 0);
  EXPECT_NE(LogCapture::Last().find("needs a script"), std::string::npos) << LogCapture::All();
}

TEST(SynthStage, OtherFormatsAreConvertedAndComeBack) {
  LogCapture log;
  StandIn avs;
  const FramePtr in = MakePicture(64, 48, AV_PIX_FMT_YUV444P, [](int p, int, int) { return p ? 128 : 90; });
  // The input is 4:4:4 on both steps. The output comes back in the input's format, and inverted
  // luma (255 - 90 = 165) may be off by one after the conversions.
  const FramePtr out = Filter("rotate=180,synth=Invert()", in.get());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->format, AV_PIX_FMT_YUV444P);
  EXPECT_NEAR(At(out.get(), 0, 20, 20), 255 - 90, 1);
}

}  // namespace
}  // namespace tidefin

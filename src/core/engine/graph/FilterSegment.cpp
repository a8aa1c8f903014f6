/*
 * Builds and runs one libavfilter graph for a run of video chain steps. Configure drops any
 * earlier graph and sets up a "buffer" source from the input picture format. It adds a
 * "buffersink" limited to the accepted pixel formats, then visits each step with StepBuilder,
 * which appends that step's filters after the current chain end and moves that end on; the final
 * end is linked to the sink and the graph is configured. Push, Pull and Output all use the source
 * and sink that a successful Configure stored. Frames go in through Push and come out through
 * Pull.
 */
#include "FilterSegment.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "engine/graph/FilterAllowList.h"
#include "engine/graph/FontFamily.h"
#include "media/LocalFile.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace tidefin {

namespace {

using Options = std::vector<std::pair<const char*, std::string>>;

// Lets a unique_ptr free an AVFilterInOut list through the library call, which takes the address
// of the pointer.
struct InOutDeleter {
  void operator()(AVFilterInOut* p) const { avfilter_inout_free(&p); }
};
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutDeleter>;

// One open end named `label` on pad 0 of `ctx`, used by the raw-text step to tie the text's "[in]"
// and "[out]" labels to filters already in the graph; an empty pointer comes back when allocation
// fails.
InOutPtr OpenEnd(const char* label, AVFilterContext* ctx) {
  InOutPtr io(avfilter_inout_alloc());
  if (!io) return io;
  io->name = av_strdup(label);
  io->filter_ctx = ctx;
  io->pad_idx = 0;
  io->next = nullptr;
  return io;
}

// A filter instance with its options set one by one (values never pass through a parser of
// filter descriptions) and initialised.
int MakeFilter(AVFilterGraph* graph, const char* name, const Options& options, AVFilterContext** out) {
  const AVFilter* filter = avfilter_get_by_name(name);
  if (!filter) {
    av_log(nullptr, AV_LOG_ERROR, "No such filter: '%s'\n", name);
    return AVERROR_FILTER_NOT_FOUND;
  }
  // Named like the parser names its instances, so that the library's messages say which one.
  const std::string instance = fmt::format("{}_{}", name, graph->nb_filters);
  AVFilterContext* ctx = avfilter_graph_alloc_filter(graph, filter, instance.c_str());
  if (!ctx) return AVERROR(ENOMEM);
  // Each pair goes straight to the filter's options, its private ones included; the first rejected
  // value stops the build, and the context already allocated stays in the graph.
  for (const auto& [key, value] : options) {
    const int ret = av_opt_set(ctx, key, value.c_str(), AV_OPT_SEARCH_CHILDREN);
    if (ret < 0) {
      av_log(nullptr, AV_LOG_ERROR, "%s: invalid value for %s: %s\n", name, key, value.c_str());
      return ret;
    }
  }
  // No argument string, since every option is already set; the filter is usable only after this
  // call.
  const int ret = avfilter_init_str(ctx, nullptr);
  if (ret < 0) return ret;
  *out = ctx;
  return 0;
}

// Appends a one-input filter after `last`.
int Chain(AVFilterGraph* graph, AVFilterContext*& last, const char* name, const Options& options) {
  AVFilterContext* ctx = nullptr;
  int ret = MakeFilter(graph, name, options, &ctx);
  if (ret < 0) return ret;
  // Output pad 0 of the current end feeds input pad 0 of the new filter; `last` moves only on
  // success, so after a failure it still names the old end.
  ret = avfilter_link(last, 0, ctx, 0);
  if (ret < 0) return ret;
  last = ctx;
  return 0;
}

// Eight upper-case digits with leading zeros, e.g. 0x80 gives "0x00000080", the 0xRRGGBBAA form
// drawtext's colour options take.
std::string Hex(uint32_t rgba) { return fmt::format("0x{:08X}", rgba); }

// The visitor Configure hands to std::visit, one overload per chain-step kind. Each overload
// appends its filters after last_ and leaves last_ on the new end, returning 0 or the library's
// negative error; a step that adds nothing leaves last_ where it was.
class StepBuilder {
 public:
  StepBuilder(AVFilterGraph* graph, AVFilterContext*& last) : graph_(graph), last_(last) {}

  int operator()(const LogoItem& s) {
    // The picture comes from a "movie" source, read by its contents (never as a file-name
    // pattern), and stays on top to the end.
    AVFilterContext* movie = nullptr;
    int ret = MakeFilter(graph_, "movie", {{"filename", LocalFileUrl(s.file)}, {"format_name", "image2pipe"}}, &movie);
    if (ret < 0) return ret;
    AVFilterContext* overlay = nullptr;
    ret = MakeFilter(graph_, "overlay", {{"x", std::to_string(s.x)}, {"y", std::to_string(s.y)}}, &overlay);
    if (ret < 0) return ret;
    // The chain so far is the overlay's main input on pad 0 and the picture its second input on
    // pad 1, so the picture is drawn over each frame at x, y.
    if ((ret = avfilter_link(last_, 0, overlay, 0)) < 0) return ret;
    if ((ret = avfilter_link(movie, 0, overlay, 1)) < 0) return ret;
    last_ = overlay;
    return 0;
  }

  int operator()(const OverlayTextItem& s) {
    Options o;
    if (!s.font_file.empty()) {
      // The library would quietly draw with a default font instead.
      if (!std::ifstream(s.font_file, std::ios::binary)) {
        av_log(nullptr, AV_LOG_ERROR, "drawtext: cannot open the font file %s\n", s.font_file.c_str());
        return AVERROR(ENOENT);
      }
      o.emplace_back("fontfile", s.font_file);
    }
    o.emplace_back("text", s.text);
    o.emplace_back("expansion", "none");  // the text is shown as typed, '%' included
    o.emplace_back("x", std::to_string(s.x));
    o.emplace_back("y", std::to_string(s.y));
    o.emplace_back("fontsize", std::to_string(s.font_size));
    o.emplace_back("fontcolor", Hex(s.fg_rgba));
    o.emplace_back("boxcolor", Hex(s.bg_rgba));
    return Chain(graph_, last_, "drawtext", o);
  }

  int operator()(const SubtitleItem& s) {
    Options o{{"filename", LocalFileUrl(s.file)}};
    if (!s.code_page.empty()) o.emplace_back("charenc", s.code_page);
    // Styles are written &HAABBGGRR, alpha 00 opaque, as the stored colour's last byte.
    const uint32_t c = s.colour_rgba;
    // e.g. colour_rgba 0x11223344 (RR 11, GG 22, BB 33, AA 44) gives "PrimaryColour=&H44332211".
    std::string style = fmt::format("PrimaryColour=&H{:02X}{:02X}{:02X}{:02X}", c & 0xFF, (c >> 8) & 0xFF,
                                    (c >> 16) & 0xFF, c >> 24);
    if (!s.font_file.empty()) {
      // The subtitle renderer looks fonts up by family name, so the name is read out of the file
      // and the file's folder is given as fontsdir below; an unreadable font fails the step.
      const auto family = FontFamilyName(s.font_file);
      if (!family) {
        av_log(nullptr, AV_LOG_ERROR, "subtitles: cannot read the font file %s\n", s.font_file.c_str());
        return AVERROR(EINVAL);
      }
      std::string name = *family;
      for (char& ch : name)
        if (ch == ',') ch = ' ';  // the style list is comma-separated
      // e.g. a family "Sans, Bold" gives "FontName=Sans  Bold,PrimaryColour=&H...".
      style = "FontName=" + name + "," + style;
      o.emplace_back("fontsdir", std::filesystem::path(s.font_file).parent_path().string());
    }
    o.emplace_back("force_style", style);
    return Chain(graph_, last_, "subtitles", o);
  }

  // The step's name is the filter's name, with no options.
  int operator()(const SimpleFilterStep& s) { return Chain(graph_, last_, s.name.c_str(), {}); }

  int operator()(const BoxStep& s) {
    if (s.width <= 0 || s.height <= 0) return 0;  // an empty box draws nothing
    // A platform colour name such as "clRed" becomes "0xFF0000"; any other text goes to drawbox's
    // color option unchanged.
    const auto rgb = NamedColourRgb(s.colour);
    const std::string colour = rgb ? fmt::format("0x{:06X}", *rgb) : s.colour;
    return Chain(graph_, last_, "drawbox",
                 {{"x", std::to_string(s.x)},
                  {"y", std::to_string(s.y)},
                  {"width", std::to_string(s.width)},
                  {"height", std::to_string(s.height)},
                  {"color", colour},
                  {"thickness", "fill"}});
  }

  int operator()(const RawFilterStep& s) {
    // Hand-written text comes from outside the program: only the filters a converter needs run.
    if (const auto refused = RefusedFilterGraph(s.text)) {
      av_log(nullptr, AV_LOG_ERROR, "%s\n", refused->c_str());
      return AVERROR(EPERM);
    }
    // "[in]" is the end of the chain so far; "[out]" a pass-through filter the chain goes on from.
    AVFilterContext* end = nullptr;
    // Gives the chain a fixed end whose output pad 0 the next step links from, whatever filters
    // and labels the text itself holds.
    int ret = MakeFilter(graph_, "null", {}, &end);
    if (ret < 0) return ret;
    // Seen from the text, the graph's open output "in" is the current chain end and its open input
    // "out" is the null filter, so "[in]...[out]" is spliced between them.
    InOutPtr outputs = OpenEnd("in", last_);
    InOutPtr inputs = OpenEnd("out", end);
    if (!outputs || !inputs) return AVERROR(ENOMEM);
    // The parser rewrites both list heads and may consume entries, so ownership leaves the
    // unique_ptrs here and whatever remains is freed by hand, on success and failure alike.
    AVFilterInOut* in_raw = inputs.release();
    AVFilterInOut* out_raw = outputs.release();
    ret = avfilter_graph_parse_ptr(graph_, s.text.c_str(), &in_raw, &out_raw, nullptr);
    avfilter_inout_free(&in_raw);
    avfilter_inout_free(&out_raw);
    if (ret < 0) return ret;
    last_ = end;
    return 0;
  }

  int operator()(const DeinterlaceStep&) { return Chain(graph_, last_, "yadif", {}); }

  int operator()(const TurnStep& s) {
    // 1 turns clockwise and 3 counter-clockwise; any other value (0, 4, negative) adds no filter.
    switch (s.quarter_turns) {
      case 1: return Chain(graph_, last_, "transpose", {{"dir", "clock"}});
      case 2: {
        // Half a turn is a horizontal plus a vertical flip; vflip is added only when hflip
        // succeeded.
        const int ret = Chain(graph_, last_, "hflip", {});
        return ret < 0 ? ret : Chain(graph_, last_, "vflip", {});
      }
      case 3: return Chain(graph_, last_, "transpose", {{"dir", "cclock"}});
      default: return 0;
    }
  }

  int operator()(const ScaleStep& s) {
    AVFilterContext* ctx = nullptr;
    // Positional scale arguments, e.g. 1280x720 with flags 2 gives "1280:720:flags=0x2".
    const std::string args = fmt::format("{}:{}:flags=0x{:X}", s.width, s.height, s.flags);
    int ret = avfilter_graph_create_filter(&ctx, avfilter_get_by_name("scale"), nullptr, args.c_str(), nullptr, graph_);
    if (ret < 0) return ret;
    if ((ret = avfilter_link(last_, 0, ctx, 0)) < 0) return ret;
    last_ = ctx;
    if (s.box_width <= 0 || s.box_height <= 0) return 0;
    // Centres the picture in the box, e.g. box 1920x1080 around 1440x1080 gives
    // "1920:1080:240:0:black"; an odd difference rounds toward zero.
    const std::string pad = fmt::format("{}:{}:{}:{}:black", s.box_width, s.box_height, (s.box_width - s.width) / 2,
                                        (s.box_height - s.height) / 2);
    const std::string sar = fmt::format("{}/{}", s.box_sample_aspect.num, s.box_sample_aspect.den);
    // pad first, then setsar with the box's sample aspect ratio, each linked after the previous
    // end.
    for (const auto& [name, text] : {std::pair{"pad", pad}, std::pair{"setsar", sar}}) {
      if ((ret = avfilter_graph_create_filter(&ctx, avfilter_get_by_name(name), nullptr, text.c_str(), nullptr,
                                              graph_)) < 0)
        return ret;
      if ((ret = avfilter_link(last_, 0, ctx, 0)) < 0) return ret;
      last_ = ctx;
    }
    return 0;
  }

  int operator()(const ToneMapStep& s) {
    // To linear light (the source's nominal peak at 100 cd/m², as SDR white), to BT.709 primaries
    // in floating-point RGB, the highlights compressed by the Hable curve, then the BT.709
    // transfer, matrix and range in the format the rest of the chain takes.
    const auto number = [](int value) { return std::to_string(value); };
    // Only AVCOL_RANGE_JPEG is written as full range; every other value, unspecified included, as
    // limited.
    const auto range = [](AVColorRange r) { return std::string(r == AVCOL_RANGE_JPEG ? "pc" : "tv"); };
    Options to_linear{{"transferin", number(s.source.transfer)},
                      {"primariesin", number(s.source.primaries)},
                      {"rangein", range(s.source.range)},
                      {"transfer", "linear"},
                      {"npl", "100"}};
    // An RGB source has no matrix to undo, so matrixin is left out.
    if (s.source.matrix != AVCOL_SPC_RGB) to_linear.emplace_back("matrixin", number(s.source.matrix));
    Options to_sdr{{"transfer", number(s.result.transfer)}, {"primaries", number(s.result.primaries)}};
    // With no result matrix, neither matrix nor range is set on the last zscale.
    if (s.result.matrix != AVCOL_SPC_UNSPECIFIED) {
      to_sdr.emplace_back("matrix", number(s.result.matrix));
      to_sdr.emplace_back("range", range(s.result.range));
    }
    // Null for a format with no name, in which case the final format filter asks for yuv420p.
    const char* format = av_get_pix_fmt_name(s.format);
    // Each filter is added only while the previous ones succeeded; the first error is returned,
    // and filters already linked stay in the graph.
    int ret = Chain(graph_, last_, "zscale", to_linear);
    if (ret >= 0) ret = Chain(graph_, last_, "format", {{"pix_fmts", "gbrpf32le"}});
    if (ret >= 0) ret = Chain(graph_, last_, "zscale", {{"primaries", number(s.result.primaries)}});
    if (ret >= 0) ret = Chain(graph_, last_, "tonemap", {{"tonemap", "hable"}, {"desat", "0"}});
    if (ret >= 0) ret = Chain(graph_, last_, "zscale", to_sdr);
    if (ret >= 0) ret = Chain(graph_, last_, "format", {{"pix_fmts", format ? format : "yuv420p"}});
    return ret;
  }

  int operator()(const LimitRangeStep&) {
    return Chain(graph_, last_, "scale", {{"in_range", "pc"}, {"out_range", "tv"}});
  }

  int operator()(const RotateStep&) { return NotHere("rotate"); }
  int operator()(const SynthStep&) { return NotHere("synth"); }

 private:
  // Reaching a rotate or synth step here logs and returns AVERROR_BUG.
  static int NotHere(const char* name) {
    av_log(nullptr, AV_LOG_ERROR, "%s runs outside libavfilter\n", name);
    return AVERROR_BUG;
  }

  AVFilterGraph* graph_;
  // A reference to Configure's local chain end, so each visit starts where the previous one
  // stopped; the builder must not outlive that variable.
  AVFilterContext*& last_;
};

}  // namespace

int FilterSegment::Configure(const PictureFormat& in, std::span<const ChainStep> steps,
                             const std::vector<AVPixelFormat>& out_formats, int threads, unsigned sws_flags) {
  // Resetting frees any earlier graph with all its filters, so src_ and sink_ are cleared next,
  // before an early return could leave them pointing into it.
  graph_.reset(avfilter_graph_alloc());
  src_ = sink_ = nullptr;
  if (!graph_) return AVERROR(ENOMEM);
  AVFilterGraph* graph = graph_.get();
  // A zero or negative thread count means one thread.
  graph->nb_threads = threads > 0 ? threads : 1;
  // Flags for the scale filters the library inserts itself during format negotiation.
  graph->scale_sws_opts = av_strdup(fmt::format("flags=0x{:X}", sws_flags).c_str());

  src_ = avfilter_graph_alloc_filter(graph, avfilter_get_by_name("buffer"), "src");
  if (!src_) return AVERROR(ENOMEM);
  std::unique_ptr<AVBufferSrcParameters, AvFreeDeleter> par(av_buffersrc_parameters_alloc());
  if (!par) return AVERROR(ENOMEM);
  par->format = in.pix_fmt;
  par->width = in.width;
  par->height = in.height;
  par->time_base = in.time_base;
  par->frame_rate = in.frame_rate;
  // Only a ratio with both parts positive is passed; otherwise 0/1, the library's unknown ratio.
  par->sample_aspect_ratio =
      in.sample_aspect.num > 0 && in.sample_aspect.den > 0 ? in.sample_aspect : AVRational{0, 1};
  // The parameters must be on the source before it is initialised.
  int ret = av_buffersrc_parameters_set(src_, par.get());
  if (ret < 0) return ret;
  if ((ret = avfilter_init_str(src_, nullptr)) < 0) return ret;

  sink_ = avfilter_graph_alloc_filter(graph, avfilter_get_by_name("buffersink"), "out");
  if (!sink_) return AVERROR(ENOMEM);
  // A copy, so the caller's list is left as it is; the option wants an array ended by
  // AV_PIX_FMT_NONE.
  std::vector<AVPixelFormat> formats = out_formats;
  formats.push_back(AV_PIX_FMT_NONE);
  ret = av_opt_set_int_list(sink_, "pix_fmts", formats.data(), AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) return ret;
  if ((ret = avfilter_init_str(sink_, nullptr)) < 0) return ret;

  AVFilterContext* last = src_;
  StepBuilder build(graph, last);
  for (const ChainStep& step : steps) {
    // The first failing step stops the build; the partial graph stays in graph_ until the next
    // Configure.
    ret = std::visit(build, step);
    if (ret < 0) return ret;
  }
  if ((ret = avfilter_link(last, 0, sink_, 0)) < 0) return ret;
  // Negotiates formats across all links; the sink's format is known only after this.
  return avfilter_graph_config(graph, nullptr);
}

int FilterSegment::Push(AVFrame* frame) {
  // With KEEP_REF the source takes its own reference and the caller's frame is left untouched;
  // nullptr, sent with no flags, marks the end of input so the remaining pictures can be drained
  // through Pull.
  return av_buffersrc_add_frame_flags(src_, frame, frame ? AV_BUFFERSRC_FLAG_KEEP_REF : 0);
}

// On success `frame` holds a new reference, which the caller must unref before reusing the frame.
int FilterSegment::Pull(AVFrame* frame) { return av_buffersink_get_frame(sink_, frame); }

// Reads the negotiated values of the sink's input, so it answers only after a successful
// Configure.
PictureFormat FilterSegment::Output() const {
  PictureFormat f;
  f.width = av_buffersink_get_w(sink_);
  f.height = av_buffersink_get_h(sink_);
  f.pix_fmt = av_buffersink_get_format(sink_);
  f.sample_aspect = av_buffersink_get_sample_aspect_ratio(sink_);
  f.time_base = av_buffersink_get_time_base(sink_);
  f.frame_rate = av_buffersink_get_frame_rate(sink_);
  return f;
}

}  // namespace tidefin

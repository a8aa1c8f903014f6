#include "VideoFilterChain.h"

#include <fmt/format.h>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace tidefin {

namespace {

struct InOutDeleter {
  void operator()(AVFilterInOut* p) const { avfilter_inout_free(&p); }
};
using InOutPtr = std::unique_ptr<AVFilterInOut, InOutDeleter>;

InOutPtr Open(const char* label, AVFilterContext* ctx) {
  InOutPtr io(avfilter_inout_alloc());
  if (!io) return io;
  io->name = av_strdup(label);
  io->filter_ctx = ctx;
  io->pad_idx = 0;
  io->next = nullptr;
  return io;
}

int Append(AVFilterGraph* graph, AVFilterContext*& last, const char* filter, const std::string& args) {
  AVFilterContext* ctx = nullptr;
  int ret = avfilter_graph_create_filter(&ctx, avfilter_get_by_name(filter), nullptr, args.c_str(), nullptr, graph);
  if (ret < 0) return ret;
  ret = avfilter_link(last, 0, ctx, 0);
  if (ret < 0) return ret;
  last = ctx;
  return 0;
}

}  // namespace

int VideoFilterChain::Configure(const VideoChainParams& p) {
  graph_.reset(avfilter_graph_alloc());
  src_ = sink_ = nullptr;
  if (!graph_) return AVERROR(ENOMEM);
  AVFilterGraph* graph = graph_.get();
  graph->nb_threads = p.threads > 0 ? p.threads : 1;

  const AVRational sar = p.in_sar.num > 0 && p.in_sar.den > 0 ? p.in_sar : AVRational{0, 1};
  const std::string src_args = fmt::format("video_size={}x{}:pix_fmt={}:time_base=1/1000000:pixel_aspect={}/{}",
                                           p.in_width, p.in_height, p.in_pix_fmt, sar.num, sar.den);
  int ret = avfilter_graph_create_filter(&src_, avfilter_get_by_name("buffer"), "src", src_args.c_str(), nullptr, graph);
  if (ret < 0) return ret;

  sink_ = avfilter_graph_alloc_filter(graph, avfilter_get_by_name("buffersink"), "out");
  if (!sink_) return AVERROR(ENOMEM);
  const enum AVPixelFormat formats[] = {static_cast<AVPixelFormat>(p.out_pix_fmt), AV_PIX_FMT_NONE};
  ret = av_opt_set_int_list(sink_, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
  if (ret < 0) return ret;
  ret = avfilter_init_str(sink_, nullptr);
  if (ret < 0) return ret;

  AVFilterContext* last = src_;
  if (p.deinterlace) {
    ret = Append(graph, last, "yadif", "");
    if (ret < 0) return ret;
  }
  if (p.out_width != p.in_width || p.out_height != p.in_height) {
    ret = Append(graph, last, "scale", fmt::format("{}:{}:flags=0x{:X}", p.out_width, p.out_height, p.sws_flags));
    if (ret < 0) return ret;
  }
  graph->scale_sws_opts = av_strdup(fmt::format("flags=0x{:X}", p.sws_flags).c_str());

  if (!p.user_filters.empty()) {
    InOutPtr outputs = Open("in", last);
    InOutPtr inputs = Open("out", sink_);
    if (!outputs || !inputs) return AVERROR(ENOMEM);
    AVFilterInOut* in_raw = inputs.release();
    AVFilterInOut* out_raw = outputs.release();
    ret = avfilter_graph_parse_ptr(graph, p.user_filters.c_str(), &in_raw, &out_raw, nullptr);
    avfilter_inout_free(&in_raw);
    avfilter_inout_free(&out_raw);
    if (ret < 0) return ret;
  } else {
    ret = avfilter_link(last, 0, sink_, 0);
    if (ret < 0) return ret;
  }
  return avfilter_graph_config(graph, nullptr);
}

int VideoFilterChain::Push(AVFrame* frame) {
  return av_buffersrc_add_frame_flags(src_, frame, frame ? AV_BUFFERSRC_FLAG_KEEP_REF : 0);
}

int VideoFilterChain::Pull(AVFrame* frame) { return av_buffersink_get_frame(sink_, frame); }

int VideoFilterChain::OutWidth() const { return av_buffersink_get_w(sink_); }
int VideoFilterChain::OutHeight() const { return av_buffersink_get_h(sink_); }
AVRational VideoFilterChain::OutSampleAspect() const { return av_buffersink_get_sample_aspect_ratio(sink_); }
AVRational VideoFilterChain::OutTimeBase() const { return av_buffersink_get_time_base(sink_); }

}  // namespace tidefin

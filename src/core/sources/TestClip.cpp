/*
 * Makes a short test clip in a Matroska file at `path`. Two filter chains, a test-pattern video
 * and a beeping sine tone, end in sinks. An mpeg4 encoder and a FLAC encoder take their settings
 * from what those sinks negotiated, so the graph must be configured before either encoder is set
 * up. The main loop pulls frames from the stream that is behind in time and flushes each encoder
 * when its chain ends. It then writes the trailer, and any libav failure on the way throws an
 * Error naming the step.
 */
#include "sources/TestClip.h"

#include <fmt/format.h>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavutil/channel_layout.h>
}

#include "media/AvPtr.h"
#include "media/LocalFile.h"
#include "util/Error.h"

namespace tidefin {

namespace {

void Check(int ret, const char* step) {
  if (ret < 0)
    throw Error(fmt::format("The test clip could not be made ({})", step), AvErrorText(ret));
}

// One stream of the clip: where its frames come from, its encoder and its place in the file.
struct Track {
  AVFilterContext* sink = nullptr;
  CodecContextPtr encoder;
  AVStream* stream = nullptr;
  bool ended = false;
  double next = 0;  // the time of the last frame taken, in seconds
};

// Adds `chain` to the graph, ending in a new sink of kind `sink_name`.
AVFilterContext* AddChain(AVFilterGraph* graph, const std::string& chain, const char* sink_name) {
  AVFilterContext* sink = nullptr;
  // The sink exists before the chain is parsed. The open-input list below names the sink's pad 0
  // "out", and the chain's last output is labelled "[out]", so parsing links the chain to this
  // sink.
  Check(avfilter_graph_create_filter(&sink, avfilter_get_by_name(sink_name), sink_name, nullptr,
                                     nullptr, graph),
        sink_name);
  AVFilterInOut* in = avfilter_inout_alloc();
  if (!in) Check(AVERROR(ENOMEM), "filter graph");
  in->name = av_strdup("out");
  in->filter_ctx = sink;
  in->pad_idx = 0;
  in->next = nullptr;
  AVFilterInOut* out = nullptr;
  const int ret = avfilter_graph_parse_ptr(graph, (chain + "[out]").c_str(), &in, &out, nullptr);
  avfilter_inout_free(&in);
  avfilter_inout_free(&out);
  Check(ret, "filter graph");
  return sink;
}

CodecContextPtr NewEncoder(const char* name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(name);
  if (!codec) throw Error(fmt::format("The test clip could not be made (no encoder \"{}\")", name));
  CodecContextPtr encoder(avcodec_alloc_context3(codec));
  if (!encoder) Check(AVERROR(ENOMEM), name);
  return encoder;
}

void OpenTrack(Track& track, AVFormatContext* out, const char* step) {
  // Must be set before avcodec_open2, because the encoder decides then whether its headers go into
  // extradata for the container.
  if (out->oformat->flags & AVFMT_GLOBALHEADER) track.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(avcodec_open2(track.encoder.get(), track.encoder->codec, nullptr), step);
  track.stream = avformat_new_stream(out, nullptr);
  if (!track.stream) Check(AVERROR(ENOMEM), step);
  // The muxer may change the stream's time base when the header is written, which is why Encode
  // rescales every packet from the encoder's time base.
  track.stream->time_base = track.encoder->time_base;
  Check(avcodec_parameters_from_context(track.stream->codecpar, track.encoder.get()), step);
}

// Sends a frame (nullptr: the end) to the track's encoder and writes what comes out.
void Encode(Track& track, AVFrame* frame, AVFormatContext* out, AVPacket* packet) {
  Check(avcodec_send_frame(track.encoder.get(), frame), "encoding");
  for (;;) {
    const int ret = avcodec_receive_packet(track.encoder.get(), packet);
    // EAGAIN means the encoder needs more input. EOF comes only after the nullptr frame has
    // drained it, and ends the loop quietly.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
    Check(ret, "encoding");
    av_packet_rescale_ts(packet, track.encoder->time_base, track.stream->time_base);
    packet->stream_index = track.stream->index;
    Check(av_interleaved_write_frame(out, packet), "writing");
  }
}

}  // namespace

void WriteTestClip(const std::string& path, const TestClipShape& shape) {
  FilterGraphPtr graph(avfilter_graph_alloc());
  if (!graph) Check(AVERROR(ENOMEM), "filter graph");
  Track video, audio;
  video.sink = AddChain(graph.get(),
                        fmt::format("testsrc2=size={}x{}:rate={}:duration={},format=yuv420p",
                                    shape.width, shape.height, shape.frame_rate, shape.seconds),
                        "buffersink");
  audio.sink =
      AddChain(graph.get(),
               fmt::format("sine=frequency={}:beep_factor=4:duration={},aformat=sample_fmts=s16",
                           shape.tone_hz, shape.seconds),
               "abuffersink");
  // Configuring the graph fills in the sinks' sizes, formats, rates and time bases, which the
  // encoder setup below reads.
  Check(avfilter_graph_config(graph.get(), nullptr), "filter graph");

  AVFormatContext* raw = nullptr;
  Check(avformat_alloc_output_context2(&raw, nullptr, "matroska", nullptr), "container");
  OutputFormatPtr out(raw);
  Check(OpenLocalOutput(&out->pb, path, nullptr), "opening the file");

  video.encoder = NewEncoder("mpeg4");
  video.encoder->width = av_buffersink_get_w(video.sink);
  video.encoder->height = av_buffersink_get_h(video.sink);
  video.encoder->pix_fmt = static_cast<AVPixelFormat>(av_buffersink_get_format(video.sink));
  video.encoder->sample_aspect_ratio = av_buffersink_get_sample_aspect_ratio(video.sink);
  video.encoder->time_base = av_buffersink_get_time_base(video.sink);
  video.encoder->framerate = av_buffersink_get_frame_rate(video.sink);
  // Fixed quantizer 3 instead of a bitrate target: global_quality is a lambda, so the QP is scaled
  // by FF_QP2LAMBDA.
  video.encoder->flags |= AV_CODEC_FLAG_QSCALE;
  video.encoder->global_quality = FF_QP2LAMBDA * 3;
  OpenTrack(video, out.get(), "video encoder");

  audio.encoder = NewEncoder("flac");
  audio.encoder->sample_fmt = static_cast<AVSampleFormat>(av_buffersink_get_format(audio.sink));
  audio.encoder->sample_rate = av_buffersink_get_sample_rate(audio.sink);
  Check(av_buffersink_get_ch_layout(audio.sink, &audio.encoder->ch_layout), "sound encoder");
  audio.encoder->time_base = av_buffersink_get_time_base(audio.sink);
  OpenTrack(audio, out.get(), "sound encoder");
  // FLAC uses a fixed frame size, so the sink is told to hand out frames of exactly that many
  // samples. An encoder with variable frame size, or with a frame size of zero, keeps whatever the
  // sink gives.
  if (audio.encoder->frame_size > 0 &&
      !(audio.encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE))
    av_buffersink_set_frame_size(audio.sink, static_cast<unsigned>(audio.encoder->frame_size));

  Check(avformat_write_header(out.get(), nullptr), "writing");
  FramePtr frame = MakeFrame();
  PacketPtr packet = MakePacket();
  if (!frame || !packet) Check(AVERROR(ENOMEM), "encoding");
  // The stream that is behind in time gives the next frame, so the file's streams interleave.
  while (!video.ended || !audio.ended) {
    // The track with the earlier last frame goes next, and ties go to video. For example, with
    // video at 0.04 s and audio at 0.02 s, audio is read.
    Track& track = video.ended                ? audio
                   : audio.ended              ? video
                   : video.next <= audio.next ? video
                                              : audio;
    const int ret = av_buffersink_get_frame(track.sink, frame.get());
    // End of this chain: the encoder is flushed once with nullptr, and ended keeps the track from
    // being picked again.
    if (ret == AVERROR_EOF) {
      track.ended = true;
      Encode(track, nullptr, out.get(), packet.get());
      continue;
    }
    Check(ret, "filter graph");
    // Example: pts 3 in a 1/25 time base gives 0.12 s.
    track.next = static_cast<double>(frame->pts) * av_q2d(av_buffersink_get_time_base(track.sink));
    // Clears any frame type the filter set, so the encoder chooses its own picture types.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    Encode(track, frame.get(), out.get(), packet.get());
    av_frame_unref(frame.get());
  }
  Check(av_write_trailer(out.get()), "writing");
}

}  // namespace tidefin

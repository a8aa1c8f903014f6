#include "engine/StreamTimeline.h"

#include <algorithm>
#include <cstdlib>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace tidefin {

namespace {

// How far a picture's own time may lie ahead of its stream's decoding time (microseconds).
constexpr int64_t kMostAhead = 1000000;

}  // namespace

void TimelineOnPacket(StreamTimeline& t, const AVPacket* pkt, AVRational time_base) {
  if (t.next_pts == kNoPts) t.next_pts = t.pts;
  if (!pkt) return;
  if (!t.had_packet) {
    t.had_packet = true;
    // The head start for the decoder's delay counts in decoding timestamps. A stream whose first
    // packet has none (a raw elementary stream) starts with its first decoded picture at zero;
    // otherwise the pictures the decoder held back would fall before the start and be lost.
    if (pkt->dts == AV_NOPTS_VALUE && pkt->pts == AV_NOPTS_VALUE && t.pts < 0) t.pts = t.next_pts = 0;
  }
  if (pkt->dts != AV_NOPTS_VALUE) t.next_pts = t.pts = av_rescale_q(pkt->dts, time_base, AV_TIME_BASE_Q);
}

void TimelineOnFrame(StreamTimeline& t, const AVFrame* frame, const AVCodecContext* dec, const AVStream* st,
                     int64_t jump_limit) {
  t.pts = t.next_pts;
  if (dec->codec_type == AVMEDIA_TYPE_AUDIO) {
    if (frame->sample_rate > 0) t.next_pts += static_cast<int64_t>(frame->nb_samples) * 1000000 / frame->sample_rate;
    return;
  }
  if (dec->codec_type != AVMEDIA_TYPE_VIDEO) return;
  const AVRational tb = st->time_base;
  t.quality = static_cast<float>(frame->quality);
  const int64_t reordered = frame->pts != AV_NOPTS_VALUE ? av_rescale_q(frame->pts, tb, AV_TIME_BASE_Q) : kNoPts;
  // The decoding time of the packet that made the picture, for the first picture of that packet:
  // a decoder on several threads hands a picture out some packets later than one thread would,
  // while the stream's time has gone on with every packet read. A further picture of the same
  // packet follows the one before it.
  int64_t decoded = t.pts;
  if (frame->pkt_dts != AV_NOPTS_VALUE && frame->pkt_dts != t.picture_dts)
    decoded = av_rescale_q(frame->pkt_dts, tb, AV_TIME_BASE_Q);
  t.picture_dts = frame->pkt_dts;
  const int64_t best = GuessCorrectPts(t.pts_ctx, reordered, decoded);
  // A picture timed farther from where the stream is than the whole source lasts carries a
  // damaged timestamp: it keeps the expected one instead of dragging the run hours away. Ahead of
  // the stream's decoding time a picture is shown only by the few pictures the decoder reorders,
  // so a picture timed more than a second ahead is damaged too.
  const int64_t ahead = best != kNoPts && t.pts != kNoPts ? best - t.pts : 0;
  if (best != kNoPts && ahead <= std::min(jump_limit, kMostAhead) && -ahead <= jump_limit) t.pts = t.next_pts = best;
  int64_t duration = 0;
  if (frame->pkt_duration > 0) {
    duration = av_rescale_q(frame->pkt_duration, tb, AV_TIME_BASE_Q);
  } else {
    AVRational rate = dec->framerate.num > 0 ? dec->framerate : st->avg_frame_rate;
    if (rate.num <= 0) rate = st->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
      duration = av_rescale_q(2 + frame->repeat_pict, AVRational{rate.den, rate.num * 2}, AV_TIME_BASE_Q);
  }
  t.next_pts += duration;
}

}  // namespace tidefin

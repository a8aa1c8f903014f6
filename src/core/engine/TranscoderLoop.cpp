// The packet loop of a run and its end: choosing the input to read, timestamp offsets and
// discontinuities, the limits, pause and stop, the final flush, trailers and statistics.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/time.h>
}

#include "engine/Transcoder.h"
#include "util/Error.h"
#include "util/Text.h"

namespace tidefin {

namespace {

// The largest step between two packets of a stream that reads as the stream going on without a
// gap, and the step beyond which a packet is not simply the next one of its stream.
constexpr int64_t kStreamStep = 500000;
constexpr int64_t kPacketStep = 100000;
// The most frames of one piece of data that wait together for the packet after them.
constexpr size_t kMostDerived = 64;

}  // namespace

void Transcoder::Loop() {
  const size_t nfiles = file_table_.size();
  std::vector<bool> no_packet(nfiles, false);
  int no_packet_count = 0;

  // Subtitle streams are sparse: they take part in choosing the input to read next, but their
  // position says nothing about how far the run is, unless the output has nothing else.
  only_subtitles_ = true;
  for (const TAVOutputStream* ost : ost_table_)
    if (ost->enc->codec_type != AVMEDIA_TYPE_SUBTITLE) only_subtitles_ = false;
  const bool only_subtitles = only_subtitles_;

  held_.clear();
  held_.resize(ist_table_.size());
  for (;;) {
    double ipts_min = 1e100;
    double opts_min = 1e100;
    double position = 1e100;  // the least advanced output, subtitles aside
    if (!conv_.LoopIteration()) break;

    int file = -1;
    for (TAVOutputStream* ost : ost_table_) {
      const TAVInputStream& ist = ist_table_[ost->source_index];
      if (no_packet[ist.file_index]) continue;
      const double opts = MuxPosition(*ost);
      const double ipts = static_cast<double>(ist.pts);
      if (!file_table_[ist.file_index].eof_reached) {
        if (ipts < ipts_min) {
          ipts_min = ipts;
          if (opt_.GrabOptions().InputSync()) file = ist.file_index;
        }
        if (opts < opts_min) {
          opts_min = opts;
          if (!opt_.GrabOptions().InputSync()) file = ist.file_index;
        }
        if ((only_subtitles || ost->enc->codec_type != AVMEDIA_TYPE_SUBTITLE) && opts < position) position = opts;
      }
      if (ost->frame_number >= conv_.MaxFramesFor(ost->enc->codec_type)) {
        file = -1;
        break;
      }
    }
    if (file < 0) {
      if (no_packet_count > 0) {
        std::fill(no_packet.begin(), no_packet.end(), false);
        no_packet_count = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      break;
    }

    if (position < 1e100) conv_.SetConvertedDuration(position);
    // The end of the window: once every output has it all, the rest of the source is not read.
    if (WindowEnd() != kInt64Max && WindowFilled(WindowEnd() / 1000000.0)) break;
    if (opt_.LimitFileSize() != 0 && !outputs_.empty() && outputs_[0].ctx->pb) {
      std::lock_guard lock(mux_mutex_);
      if (avio_tell(outputs_[0].ctx->pb) >= opt_.LimitFileSize()) break;
    }

    AVFormatContext* ic = inputs_[file].ctx.get();
    const int ret = av_read_frame(ic, pkt_.get());
    if (ret == AVERROR(EAGAIN)) {
      no_packet[file] = true;
      ++no_packet_count;
      continue;
    }
    if (ret < 0) {
      file_table_[file].eof_reached = true;
      FlushUnpackers(file);
      if (opt_.ShortTest()) break;
      continue;
    }
    std::fill(no_packet.begin(), no_packet.end(), false);
    no_packet_count = 0;

    AVPacket* pkt = pkt_.get();
    if (pkt->stream_index >= file_table_[file].nb_streams) {
      av_packet_unref(pkt);
      continue;
    }
    const int ist_index = file_table_[file].ist_index + pkt->stream_index;
    TAVInputStream& ist = ist_table_[ist_index];
    if (ist.discard) {
      av_packet_unref(pkt);
      continue;
    }

    if (!ist.unpacker) {
      TakePacket(file, ist_index, pkt);
      continue;
    }
    ist.unpacker->Put(pkt);
    while (ist.unpacker->Take(pkt)) TakePacket(file, ist_index, pkt);
  }
}

void Transcoder::FlushUnpackers(int file) {
  const TAVInputFile& f = file_table_[static_cast<size_t>(file)];
  AVPacket* pkt = pkt_.get();
  for (int i = f.ist_index; i < f.ist_index + f.nb_streams; ++i) {
    TAVInputStream& ist = ist_table_[static_cast<size_t>(i)];
    if (!ist.unpacker) continue;
    ist.unpacker->Put(nullptr);
    while (ist.unpacker->Take(pkt)) TakePacket(file, i, pkt);
  }
}

void Transcoder::TakePacket(int file, int ist_index, AVPacket* pkt) {
  TAVInputStream& ist = ist_table_[static_cast<size_t>(ist_index)];
  AVFormatContext* ic = inputs_[file].ctx.get();
  const AVRational tb = ist.st->time_base;
  const int64_t offset = av_rescale_q(input_ts_offset_[file], AV_TIME_BASE_Q, tb);
  if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = av_sat_add64(pkt->dts, offset);
  if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = av_sat_add64(pkt->pts, offset);
  for (const TInputTSScale& scale : opt_.InputTSScale()) {
    if (scale.file_index != file || scale.stream_index != ist.index || scale.scale == 0) continue;
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = RoundHalfEven(static_cast<double>(pkt->pts) * scale.scale);
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = RoundHalfEven(static_cast<double>(pkt->dts) * scale.scale);
  }
  if (ist.slot_delay != 0) {
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts = av_sat_sub64(pkt->dts, ist.slot_delay);
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts = av_sat_sub64(pkt->pts, ist.slot_delay);
  }

  std::vector<PacketPtr>& held = held_[static_cast<size_t>(ist_index)];
  // A packet without a place of its own in the file was cut out of the same data as the packet
  // before it (a parser's further frame): its time was made from that packet's, so it waits
  // with it and shows nothing about the jump.
  const bool derived = !held.empty() && held.size() < kMostDerived && pkt->pos < 0 && held.front()->pos >= 0;
  if (!held.empty() && !derived) ReleaseHeld(ist, ist_index, pkt);
  if (derived || (pkt->dts != AV_NOPTS_VALUE && (ic->iformat->flags & AVFMT_TS_DISCONT) && !opt_.CopyTS() &&
                  !CorrectDiscontinuity(file, ist, pkt))) {
    held.emplace_back(av_packet_clone(pkt));
    av_packet_unref(pkt);
    if (!held.back()) throw Error("no memory");
    return;
  }

  const int dispatched = OutputPacket(ist, ist_index, pkt);
  av_packet_unref(pkt);
  TakeReadyPictures();
  if (dispatched < 0) return;
  ReportStatistics(false);
}

void Transcoder::ReleaseHeld(TAVInputStream& ist, int ist_index, const AVPacket* next) {
  std::vector<PacketPtr> held = std::move(held_[static_cast<size_t>(ist_index)]);
  held_[static_cast<size_t>(ist_index)].clear();
  if (held.empty()) return;
  // The stream's next packet follows the held ones closely: the jump was real. Otherwise the held
  // packets' times were damaged, and they take the place their stream expects instead.
  bool damaged = false;
  const AVPacket* last = held.back().get();
  if (next && next->dts != AV_NOPTS_VALUE && last->dts != AV_NOPTS_VALUE) {
    const AVRational tb = ist.st->time_base;
    const int64_t step = av_rescale_q(next->dts - last->dts, tb, AV_TIME_BASE_Q);
    damaged = step < 0 || step > kStreamStep;
  }
  for (PacketPtr& p : held) {
    if (damaged) p->pts = p->dts = AV_NOPTS_VALUE;
    OutputPacket(ist, ist_index, p.get());
  }
}

bool Transcoder::CorrectDiscontinuity(int file, TAVInputStream& ist, AVPacket* pkt) {
  const AVRational tb = ist.st->time_base;
  const int64_t pkt_dts = av_rescale_q(pkt->dts, tb, AV_TIME_BASE_Q);
  const bool first = ist.next_pts == kNoPts;
  // A stream's first packet is expected where the stream starts.
  const int64_t expected = first ? ist.pts : ist.next_pts;
  const int64_t delta = pkt_dts - expected;
  const bool back = !first && pkt_dts + 1 < ist.pts;
  const bool beyond = !first && std::llabs(delta) > static_cast<int64_t>(opt_.DtsDeltaThreshold() * 1000000.0);
  // Where the source's length is known, no timestamp may lead out of the time it spans.
  bool outside = false;
  if (length_us_ > 0) {
    const int64_t margin = LengthMargin();
    outside = pkt_dts < span_start_us_ - margin || pkt_dts > span_start_us_ + length_us_ + reused_us_ + margin;
  }
  if (!back && !beyond && !outside && (first || std::llabs(delta) <= kStreamStep)) {
    // Taken as it is. A step ahead longer than a packet lasts is remembered, in case the stream
    // comes back to where it was.
    ist.resume_at = !first && delta > kPacketStep ? expected : kNoPts;
    return true;
  }
  auto shift_by = [&](int64_t us) {
    input_ts_offset_[file] -= us;
    const int64_t shift = av_rescale_q(us, AV_TIME_BASE_Q, tb);
    pkt->dts -= shift;
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= shift;
  };
  // Back to where the stream stood before it last jumped ahead: the jump was one damaged packet,
  // and the stream goes on from here.
  if (ist.resume_at != kNoPts && std::llabs(pkt_dts - ist.resume_at) <= kStreamStep) {
    ist.resume_at = kNoPts;
    return true;
  }
  // Under the offset in force before the last break, the packet goes on where its stream is: that
  // break was a damaged packet, and the offset returns.
  TimestampBreak& last = breaks_[static_cast<size_t>(file)];
  if (last.offset_before != kNoPts) {
    const int64_t undo = last.offset_before - input_ts_offset_[file];
    const int64_t there = pkt_dts + undo;
    if (std::llabs(there - expected) <= kStreamStep && (first || there + 1 >= ist.pts)) {
      shift_by(-undo);
      reused_us_ -= last.reused;
      last = TimestampBreak{};
      ist.resume_at = kNoPts;
      return true;
    }
  }
  if (!back && !beyond && !outside) {
    // A gap ahead within the source's time: the packet waits for the stream's next one to tell
    // whether the gap is real, and the place before it is remembered in case the stream comes back.
    ist.resume_at = expected;
    return false;
  }
  // A break: the stream goes on where it was. A timeline that starts again uses its times anew.
  last.offset_before = input_ts_offset_[file];
  last.reused = delta < 0 && !outside ? -delta : 0;
  reused_us_ += last.reused;
  ist.resume_at = kNoPts;
  shift_by(delta);
  return true;
}

int64_t Transcoder::LengthMargin() const {
  return std::max<int64_t>(1000000, length_us_ / 50);
}

int64_t Transcoder::WindowEnd() const {
  if (length_us_ <= 0) return opt_.RecordingTime();
  const int64_t most = span_start_us_ + length_us_ + reused_us_ + LengthMargin() - temp_start_time_;
  return std::min(opt_.RecordingTime(), std::max<int64_t>(most, 0));
}

int64_t Transcoder::JumpLimit() const {
  // The source's length; where it is not known, the threshold of timestamp discontinuities.
  const double seconds = conv_.Duration() > 0 ? conv_.Duration() : opt_.DtsDeltaThreshold();
  return static_cast<int64_t>(std::max(seconds, 1.0) * 1000000.0);
}

bool Transcoder::WindowFilled(double recording_s) const {
  bool any = false;
  for (const TAVOutputStream* ost : ost_table_) {
    if (!only_subtitles_ && ost->enc->codec_type == AVMEDIA_TYPE_SUBTITLE) continue;
    any = true;
    // An audio output's position stops at its last whole encoder frame while the rest of the
    // window waits in its FIFO: that it has refused input past the end is what tells.
    const bool there = ost->window_ended || MuxPosition(*ost) >= recording_s ||
                       file_table_[ist_table_[ost->source_index].file_index].eof_reached;
    if (!there) return false;
  }
  return any;
}

void Transcoder::EndOfRun() {
  for (size_t i = 0; i < held_.size(); ++i)
    if (!held_[i].empty()) ReleaseHeld(ist_table_[i], static_cast<int>(i), nullptr);
  // Drain the decoders, the filter chains and the encoders, then the bitstream filters.
  for (size_t i = 0; i < ist_table_.size(); ++i)
    if (ist_table_[i].decoding_needed) OutputPacket(ist_table_[i], static_cast<int>(i), nullptr);
  FinishEncoderStages();
  EndSound();
  for (TAVOutputStream* ost : ost_table_) FlushBitstreamFilters(*ost);
  // A run that was not stopped and wrote no packet at all made no result.
  if (conv_.State() != csStopped && !ost_table_.empty() &&
      std::all_of(ost_table_.begin(), ost_table_.end(),
                  [](const TAVOutputStream* ost) { return ost->packets_written == 0; }))
    throw Error(kNothingInRange, "no part of the source falls inside it");
  for (size_t i = 0; i < outputs_.size(); ++i) {
    const int written = av_write_trailer(outputs_[i].ctx.get());
    if (written < 0)
      throw Error("Could not write trailer:" + conv_.OutputFiles()[i], AvErrorText(written));
  }
  ReportStatistics(true);
  // What was finally written, so that a finished run shows its whole length.
  double converted = 1e100;
  for (const TAVOutputStream* ost : ost_table_)
    if (only_subtitles_ || ost->enc->codec_type != AVMEDIA_TYPE_SUBTITLE) converted = std::min(converted, MuxPosition(*ost));
  if (converted < 1e100) conv_.SetConvertedDuration(converted);
  ReportShortfall();
  // Progress events are spaced out: the last one shows the finished figures.
  conv_.host().RunOnMain([this] { conv_.DoProgress(); });
}

void Transcoder::ReportStatistics(bool last) {
  if (!last) {
    const int64_t now = av_gettime();
    const int64_t last_time = conv_.LastTime();
    if (last_time == 0) {
      conv_.SetLastTime(now);
      return;
    }
    if (now - last_time < 500000) return;
    conv_.SetLastTime(now);
  }
  if (!outputs_.empty() && outputs_[0].ctx->pb) {
    std::lock_guard lock(mux_mutex_);
    AVIOContext* pb = outputs_[0].ctx->pb;
    int64_t size = avio_size(pb);
    if (size < 0) size = avio_tell(pb);
    conv_.SetTargetFileSize(size);
  }
  if (!inputs_.empty() && inputs_[0].ctx && inputs_[0].ctx->pb) conv_.SetSourceFileSize(avio_size(inputs_[0].ctx->pb));
  double t = 1e10;
  for (const TAVOutputStream* ost : ost_table_) {
    const double pos = MuxPosition(*ost);
    if (pos < t && pos > 0) t = pos;
  }
  if (t < 0.01) t = 0.01;
  conv_.SetBitrate(static_cast<double>(conv_.TargetFileSize()) * 8.0 / t / 1000.0);
}

}  // namespace tidefin

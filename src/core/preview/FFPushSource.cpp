// The preview source: loading the input, its configuration (IAVConfig) and the stream and filter
// changes while it plays. Decoding, the queues and seeking are in files of their own.
#include "FFPushSource.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "engine/Transcoder.h"
#include "media/AvLib.h"
#include "media/AvPtr.h"
#include "media/TimestampWrap.h"
#include "preview/FFPushSourceState.h"
#include "util/Error.h"

namespace tidefin {

// ---- construction ----

TFFPushSource::TFFPushSource() : s_(std::make_unique<State>()) {
  // A null packet or frame in the new State means an allocation failed, and the source refuses to
  // exist without them.
  LoadAVLibs();
  if (!s_->pkt || !s_->frame || !s_->filtered) throw Error("no memory");
}

// terminated is set under mu so the decoding thread's wait sees it; the thread is then woken and
// joined, and after the join no callback can run. A source never loaded has no thread to join.
TFFPushSource::~TFFPushSource() {
  {
    std::lock_guard lock(s_->mu);
    s_->terminated = true;
  }
  s_->wake.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TFFPushSource::Load(const std::string& name) {
  State& s = *s_;
  if (s.ic) FailAssertion("FFPushSource", "Load called twice");
  // Opens and probes the input once; raw_times turns off the library's wrap correction. On any
  // throw, InputFormatPtr closes what was opened.
  auto open = [&name](bool raw_times) {
    AVFormatContext* raw = nullptr;
    Dictionary options;
    if (raw_times) options.Set("correct_ts_overflow", "0");
    int ret = OpenMediaInput(&raw, name, nullptr, options.out());
    if (ret < 0) throw Error(fmt::format("Could not open file:{}", name), AvErrorText(ret));
    InputFormatPtr opened(raw);
    // Inputs without a header (program streams, DVD titles) need a longer look to find all streams.
    if (opened->ctx_flags & AVFMTCTX_NOHEADER) {
      // For example, a missing analyze duration becomes 5 s × 10 = 50 s of content examined, and
      // the probe size grows tenfold.
      opened->probesize *= 10;
      opened->max_analyze_duration =
          (opened->max_analyze_duration > 0 ? opened->max_analyze_duration : 5 * AV_TIME_BASE) * 10;
    }
    ret = avformat_find_stream_info(opened.get(), nullptr);
    if (ret < 0)
      throw Error(fmt::format("Could not find stream parameters of {}", name), AvErrorText(ret));
    return opened;
  };
  InputFormatPtr ic = open(false);
  // A first timestamp that damage moved far ahead: read with the times as they are (see
  // media/TimestampWrap.h), as a conversion reads it.
  if (WrapCorrectionMisled(ic.get())) {
    // The first input is closed before the same name is opened again.
    ic.reset();
    ic = open(true);
  }
  ApplyStreamDetails(ic.get(), name);
  // Clears the end flag of the I/O context after probing, so the decoding thread does not take the
  // input as already ended.
  if (ic->pb) ic->pb->eof_reached = 0;

  s.rgb = rgb_output_;
  // These options are copied into the state here; setting them after Load does not reach the
  // decoding thread.
  s.loop_count = loop_count_;
  // Attached pictures (cover art) are not listed as video. With audio disabled, audio streams are
  // not listed at all, so SetDisableAudio counts only before Load.
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVMediaType type = ic->streams[i]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO && !(ic->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
      s.video_list.push_back(static_cast<int>(i));
    else if (type == AVMEDIA_TYPE_AUDIO && !disable_audio_)
      s.audio_list.push_back(static_cast<int>(i));
    else if (type == AVMEDIA_TYPE_SUBTITLE)
      s.sub_list.push_back(static_cast<int>(i));
  }
  if (s.video_list.empty() && s.audio_list.empty())
    throw Error(fmt::format("{} has neither a video nor an audio stream", name));
  // ic moves into the state only after these checks, so a failed check leaves s.ic empty.
  s.ic = std::move(ic);
  // Keeps a position chosen before Load within its list: 3 with two streams becomes 1, and an
  // empty list gives -1.
  auto pick = [](int& pos, const std::vector<int>& list) {
    pos = list.empty() ? -1 : std::clamp(pos, 0, static_cast<int>(list.size()) - 1);
  };
  pick(s.video_pos, s.video_list);
  pick(s.audio_pos, s.audio_list);
  pick(s.sub_pos, s.sub_list);

  try {
    if (AVStream* st = s.VideoSt()) {
      s.vdec = OpenDecoder(st);
      if (AVStream* sub = s.SubSt()) {
        try {
          s.sdec = OpenDecoder(sub);
        } catch (const Error&) {
          s.sub_pos = -1;  // subtitles are an extra: the preview plays without them
        }
      }
    }
    if (AVStream* st = s.AudioSt()) {
      s.adec = OpenDecoder(st);
      s.out_rate = s.adec->sample_rate;
      // Mono stays mono; any other layout is delivered as two channels.
      s.out_channels = s.adec->ch_layout.nb_channels == 1 ? 1 : 2;
    }
    if (s.vdec) s.BuildChain(video_filters_, s.vdec->width, s.vdec->height, s.vdec->pix_fmt);
  } catch (...) {
    s.vdec.reset();
    s.adec.reset();
    s.sdec.reset();
    s.chain.reset();
    s.ic.reset();
    s.video_list.clear();
    s.audio_list.clear();
    s.sub_list.clear();
    throw;
  }
  // The container's duration in the library's microseconds, scaled by ten; an unknown or
  // non-positive duration gives 0.
  s.duration = s.ic->duration != AV_NOPTS_VALUE && s.ic->duration > 0 ? s.ic->duration * 10 : 0;
  // A program stream's length is only estimated from its bit rate; a disc title knows its own.
  // Its timestamps are of no use for seeking either (they restart at every chapter): it is sought
  // by bytes.
  if (const auto stream = StreamFromUrl(name); stream && stream->PlayingSeconds() > 0) {
    s.duration = static_cast<int64_t>(stream->PlayingSeconds() * kUnitsPerSecond);
    // Byte seeking needs a known size; avio_size gives a negative value when it cannot tell, which
    // leaves byte_seek off.
    s.byte_size = s.ic->pb ? avio_size(s.ic->pb) : -1;
    s.byte_seek = s.byte_size > 0;
    s.marks = stream->TimeMarks();
  } else if (s.duration == 0) {
    s.MeasureLength();
  }
  s.ts_discont = (s.ic->iformat->flags & AVFMT_TS_DISCONT) != 0;
  // The converter's threshold in seconds becomes microseconds, the unit ShiftTimestamps measures
  // jumps in.
  s.jump_limit = static_cast<int64_t>(TAVConvertOptions().DtsDeltaThreshold() * AV_TIME_BASE);
  // One entry per stream, all without a time yet, for ShiftTimestamps' jump detection.
  s.last_dts.assign(s.ic->nb_streams, AV_NOPTS_VALUE);
  s.next_dts.assign(s.ic->nb_streams, AV_NOPTS_VALUE);
  InitPtsCorrection(s.pts_ctx);
  file_ = name;
  // The thread starts last, when every field it reads is set.
  thread_ = std::thread([this] { DecodeLoop(); });
}

// ---- IAVConfig ----

bool TFFPushSource::HasVideo() const { return !s_->video_list.empty(); }
// Disabling audio after Load hides the listed audio streams from this query.
bool TFFPushSource::HasAudio() const { return !s_->audio_list.empty() && !disable_audio_; }
bool TFFPushSource::HasSubtitle() const { return !s_->sub_list.empty(); }
int TFFPushSource::AudioStreamCount() const { return static_cast<int>(s_->audio_list.size()); }
int TFFPushSource::VideoStreamCount() const { return static_cast<int>(s_->video_list.size()); }
int TFFPushSource::SubtitleStreamCount() const { return static_cast<int>(s_->sub_list.size()); }

int TFFPushSource::VideoWidth() const {
  // stream_mu keeps the decoding thread from replacing the chain while its size is read. The
  // chain's output size includes rotation and user filters; before a chain exists, the decoder's
  // size is used.
  std::lock_guard lock(s_->stream_mu);
  if (s_->chain) return s_->chain->OutWidth();
  return s_->vdec ? s_->vdec->width : 0;
}

int TFFPushSource::VideoHeight() const {
  std::lock_guard lock(s_->stream_mu);
  if (s_->chain) return s_->chain->OutHeight();
  return s_->vdec ? s_->vdec->height : 0;
}

void TFFPushSource::SetVideoFilters(const std::string& text) {
  State& s = *s_;
  // Before the thread runs, or without video, only the text is kept; Load builds the chain from
  // it.
  if (!thread_.joinable() || !s.vdec) {
    video_filters_ = text;
    return;
  }
  std::optional<double> resume;
  {
    // Lock order here and in every method: stream_mu, then mu. stream_mu keeps the decoding thread
    // between packets while the chain is replaced.
    std::lock_guard stream(s.stream_mu);
    video_filters_ = text;
    {
      std::lock_guard lock(s.mu);
      // resume is the start of the oldest queued picture, the next one a sink would take.
      if (!s.pictures.empty()) resume = s.pictures.front().start;
      s.pictures.clear();
      s.video_disc = true;
    }
    // The chain is rebuilt for the size and format of the pictures it last took, not the
    // decoder's. A text that fails throws out of here and leaves no chain, so FilterPicture passes
    // nothing on.
    s.BuildChain(text, s.chain_w, s.chain_h, s.chain_fmt);
  }
  s.wake.notify_all();
  // The pictures dropped are decoded again, through the new chain, from the first of them.
  if (resume) Seek(*resume);
}

void TFFPushSource::SetDisableAudio(bool disable) { disable_audio_ = disable; }

void TFFPushSource::SetOnBuffer(TFFOnBufferEvent event) {
  std::lock_guard lock(s_->mu);
  s_->on_buffer = std::move(event);
}

void TFFPushSource::SetOnAudioBuffer(TFFOnAudioBufferEvent event) {
  std::lock_guard lock(s_->mu);
  s_->on_audio = std::move(event);
}

void TFFPushSource::SetOnQueued(std::function<void()> event) {
  std::lock_guard lock(s_->mu);
  s_->on_queued = std::move(event);
}

void TFFPushSource::SetOnError(std::function<void(const std::string&)> event) {
  std::lock_guard lock(s_->mu);
  s_->on_error = std::move(event);
}

void TFFPushSource::SetLoopCount(int count) {
  if (count < 1) throw Error("Loop count must be larger than 0");
  loop_count_ = count;
}

void TFFPushSource::SetRGBOutput(bool rgb) { rgb_output_ = rgb; }

int TFFPushSource::AudioStream() const {
  std::lock_guard lock(s_->mu);
  return s_->audio_pos;
}
int TFFPushSource::VideoStream() const {
  std::lock_guard lock(s_->mu);
  return s_->video_pos;
}
int TFFPushSource::SubtitleStream() const {
  std::lock_guard lock(s_->mu);
  return s_->sub_pos;
}
int TFFPushSource::AudioSampleRate() const { return s_->adec ? s_->out_rate : 0; }
int TFFPushSource::AudioChannels() const { return s_->adec ? s_->out_channels : 0; }

void TFFPushSource::SetAudioStream(int position) {
  State& s = *s_;
  // Out of range or already selected: nothing changes.
  if (position < 0 || position >= static_cast<int>(s.audio_list.size()) || position == s.audio_pos)
    return;
  {
    std::lock_guard stream(s.stream_mu);
    // The new decoder is opened before mu is taken, so a failing open throws with the old
    // selection intact.
    CodecContextPtr dec = OpenDecoder(s.ic->streams[s.audio_list[position]]);
    std::lock_guard lock(s.mu);
    s.audio_pos = position;
    s.adec = std::move(dec);
    s.out_rate = s.adec->sample_rate;
    s.out_channels = s.adec->ch_layout.nb_channels == 1 ? 1 : 2;
    // Dropping the resampler makes ConvertSound build one for the new stream; queued sound of the
    // old stream is discarded.
    s.swr.reset();
    s.audio.clear();
    s.audio_disc = true;
  }
  s.wake.notify_all();
}

void TFFPushSource::SetVideoStream(int position) {
  State& s = *s_;
  if (position < 0 || position >= static_cast<int>(s.video_list.size()) || position == s.video_pos)
    return;
  {
    std::lock_guard stream(s.stream_mu);
    AVStream* st = s.ic->streams[s.video_list[position]];
    CodecContextPtr dec = OpenDecoder(st);
    {
      std::lock_guard lock(s.mu);
      s.video_pos = position;
      s.vdec = std::move(dec);
      s.pictures.clear();
      s.subtitles.clear();
      s.video_disc = true;
    }
    // Pts guessing restarts for the new stream, and the chain is built for the new decoder's
    // picture size.
    InitPtsCorrection(s.pts_ctx);
    s.BuildChain(video_filters_, s.vdec->width, s.vdec->height, s.vdec->pix_fmt);
  }
  s.wake.notify_all();
}

void TFFPushSource::SetSubtitleStream(int position) {
  State& s = *s_;
  if (position < 0 || position >= static_cast<int>(s.sub_list.size()) || position == s.sub_pos)
    return;
  {
    std::lock_guard stream(s.stream_mu);
    // A subtitle decoder is only made when video plays, since subtitles are blended into pictures;
    // otherwise the selection changes with no decoder.
    CodecContextPtr dec = s.vdec ? OpenDecoder(s.ic->streams[s.sub_list[position]]) : nullptr;
    std::lock_guard lock(s.mu);
    s.sub_pos = position;
    s.sdec = std::move(dec);
    s.subtitles.clear();
  }
  s.wake.notify_all();
}

}  // namespace tidefin

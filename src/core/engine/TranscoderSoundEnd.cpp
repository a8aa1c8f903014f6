// Where the sound ends against the picture: the sound's packets wait behind the picture written
// so far, and at the end of the run they go on whole, or end with the picture when the picture
// stopped early through damage. A disc title that could not be read to its end says so.
#include <fmt/format.h>

#include <algorithm>

#include "engine/Transcoder.h"
#include "media/StreamRegistry.h"

namespace tidefin {

namespace {

// How long a picture stream's packets may go on past the last picture shown before the picture
// counts as stopped by damage (seconds). Decoders hold back a few pictures at most, and every
// one of them comes out at the end of the input.
constexpr double kSilentPicture = 1.0;

// How far short of a disc title's length the reading may end and still count as whole (seconds):
// the title's length counts whole pictures, the last packets read start a picture before it.
constexpr double kShortRead = 0.5;

bool IsPicture(const TAVOutputStream& ost) {
  return ost.encoding_needed && ost.enc->codec_type == AVMEDIA_TYPE_VIDEO;
}

}  // namespace

void Transcoder::SetUpSoundGate() {
  // Output times follow the source's own under CopyTS: nothing to measure the sound against.
  if (opt_.CopyTS()) return;
  bool picture = false;
  bool sound = false;
  for (const TAVOutputStream* ost : ost_table_) {
    if (IsPicture(*ost) && ist_table_[ost->source_index].decoding_needed) picture = true;
    if (ost->enc->codec_type == AVMEDIA_TYPE_AUDIO) sound = true;
  }
  if (!picture || !sound) return;
  for (TAVOutputStream* ost : ost_table_)
    ost->sound_gated = ost->enc->codec_type == AVMEDIA_TYPE_AUDIO;
  sound_gate_.Hold();
}

void Transcoder::PictureAdvanced(const TAVOutputStream& ost) {
  // The gate holds from the setup to EndSound, which runs once every encoder has finished.
  if (!sound_gate_.Holding() || !IsPicture(ost)) return;
  std::lock_guard lock(mux_mutex_);
  MuxReleased(sound_gate_.Advance(ost.mux_pos));
}

double Transcoder::PictureEnd(bool& shown) const {
  shown = false;
  double end = 0;
  for (const TAVOutputStream* ost : ost_table_) {
    if (!IsPicture(*ost) || ost->frame_number == 0) continue;
    shown = true;
    end = std::max(end, MuxPosition(*ost));
  }
  return end;
}

void Transcoder::EndSound() {
  if (!sound_gate_.Holding()) return;
  bool shown = false;
  const double picture = PictureEnd(shown);
  // The picture stopped early when its stream went on to the end of the input, well past the
  // last picture shown: its packets no longer decoded, or their pictures had no place. A stream
  // that simply ends (a short video beside long sound, a single picture) keeps its sound whole,
  // and so does a run that ended before its input did (a limit, a stop).
  double packets_until = -1;
  for (const TAVOutputStream* ost : ost_table_) {
    if (!IsPicture(*ost) || ost->frame_number == 0) continue;
    const TAVInputStream& ist = ist_table_[ost->source_index];
    if (file_table_[ist.file_index].eof_reached && conv_.State() != csStopped)
      packets_until = std::max(packets_until, StreamGoesOnTo(ist));
  }
  packets_until = std::min(packets_until, static_cast<double>(opt_.RecordingTime()) / 1000000.0);
  const bool damaged = shown && packets_until > picture + kSilentPicture;
  const bool cut_short = shown && DiscReadShort() >= 0;
  const double cut = damaged || cut_short ? picture : SoundGate::kNoCut;
  {
    std::lock_guard lock(mux_mutex_);
    MuxReleased(sound_gate_.End(cut));
  }
  if (cut == SoundGate::kNoCut) return;
  for (TAVOutputStream* ost : ost_table_)
    if (ost->sound_gated) ost->mux_pos = std::min(ost->mux_pos, cut);
  if (damaged)
    Log(AV_LOG_WARNING,
        fmt::format("The picture ends at {:.2f} s while its stream goes on to {:.2f} s: the sound "
                    "ends with the picture",
                    picture, packets_until));
}

double Transcoder::StreamGoesOnTo(const TAVInputStream& ist) const {
  double end = -1;
  if (ist.read_until != kNoPts)
    end = static_cast<double>(ist.read_until - temp_start_time_) / 1000000.0;
  // An MPEG stream's packets are cut out of its data by their picture headers: where those are
  // damaged, the rest of the stream comes as one packet, or none. The length the demuxer read
  // from the timestamps at the end of the file still tells where the stream went on to.
  const AVFormatContext* ic = inputs_[static_cast<size_t>(ist.file_index)].ctx.get();
  const AVStream* st = ist.st;
  if (ic->duration_estimation_method == AVFMT_DURATION_FROM_PTS && st->duration != AV_NOPTS_VALUE &&
      st->duration > 0 && st->start_time != AV_NOPTS_VALUE && ic->start_time != AV_NOPTS_VALUE) {
    const int64_t stated =
        av_rescale_q(av_sat_add64(st->start_time, st->duration), st->time_base, AV_TIME_BASE_Q) -
        ic->start_time - opt_.StartTime();
    end = std::max(end, static_cast<double>(stated) / 1000000.0);
  }
  return end;
}

double Transcoder::DiscReadShort() const {
  // Only a length the owner knows from elsewhere says what the data should have held.
  if (!length_from_owner_ || conv_.State() == csStopped || inputs_.size() != 1 ||
      file_table_.empty() || !file_table_[0].eof_reached || conv_.InputFiles().Count() != 1 ||
      !IsStreamUrl(conv_.InputFiles()[0]) || opt_.StartTime() != 0 ||
      opt_.RecordingTime() != kInt64Max)
    return -1;
  const double length = conv_.Duration();
  if (length <= 0) return -1;
  int64_t reached = kNoPts;
  for (const TAVInputStream& ist : ist_table_)
    if (!ist.discard && ist.read_until != kNoPts) reached = std::max(reached, ist.read_until);
  const double read =
      reached == kNoPts ? 0 : static_cast<double>(reached - temp_start_time_) / 1000000.0;
  return read + kShortRead < length ? std::max(read, 0.0) : -1;
}

void Transcoder::ReportShortfall() {
  if (DiscReadShort() < 0) return;
  // The length of the output: its longest stream.
  double converted = 0;
  for (const TAVOutputStream* ost : ost_table_)
    if (only_subtitles_ || ost->enc->codec_type != AVMEDIA_TYPE_SUBTITLE)
      converted = std::max(converted, MuxPosition(*ost));
  const std::string text =
      fmt::format("converted {:.1f} s of {:.1f} s: the disc could not be read past {:.1f} s",
                  converted, conv_.Duration(), converted);
  conv_.SetShortfall(text);
  Log(AV_LOG_WARNING, text);
}

}  // namespace tidefin

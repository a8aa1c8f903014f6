// Opening a run's inputs and creating its outputs with their streams.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <utility>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "engine/EncoderFit.h"
#include "engine/EncoderNames.h"
#include "engine/ImageSequence.h"
#include "engine/OutputFormatAllowList.h"
#include "engine/PartialOutput.h"
#include "media/Programs.h"
#include "media/TimestampWrap.h"
#include "engine/Transcoder.h"
#include "media/CaptureInputs.h"
#include "media/LocalFile.h"
#include "media/StreamRegistry.h"
#include "util/Error.h"
#include "util/Fraction.h"
#include "util/Text.h"

namespace tidefin {

namespace {

// Where an input's timeline starts (microseconds): its earliest timestamp, except for a disc
// title, which starts with its first picture. A disc interleaves its sound ahead of the pictures,
// so the first blocks of a chapter range carry sound from before the range; starting there would
// fill the time up to the first picture with copies of it. That sound is cut instead (the audio
// path drops what lies before the start, to the sample).
int64_t TimelineOrigin(const AVFormatContext* ic, const std::string& name) {
  int64_t origin = ic->start_time;
  const auto stream = StreamFromUrl(name);
  if (!stream || stream->PlayingSeconds() <= 0) return origin;
  for (unsigned s = 0; s < ic->nb_streams; ++s) {
    const AVStream* st = ic->streams[s];
    if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || (st->disposition & AV_DISPOSITION_ATTACHED_PIC) ||
        st->start_time == AV_NOPTS_VALUE)
      continue;
    const int64_t first = av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
    if (origin == AV_NOPTS_VALUE || first > origin) origin = first;
    break;
  }
  return origin;
}

// Encoders that cannot work with several threads get fewer than the decoders and filters; with
// an automatic count each encoder library chooses (0).
int EncoderThreads(const TAVConvertOptions& o) {
  if (o.EncoderThreadCount() == TAVConvertOptions::kEncoderChoosesThreads) return 0;
  return o.EncoderThreadCount() > 0 ? o.EncoderThreadCount() : o.ThreadCount();
}

AVRational NearestAspect(double value) {
  if (!std::isfinite(value) || value <= 0) return AVRational{0, 1};
  const Fraction f = D2Q(value, 255);
  return AVRational{f.num, f.den};
}

}  // namespace

int DisplayQuarterTurns(const AVStream* st) {
  const auto* matrix =
      reinterpret_cast<const int32_t*>(av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
  if (!matrix) return 0;
  const double counterclockwise = av_display_rotation_get(matrix);
  if (!std::isfinite(counterclockwise)) return 0;
  const long turns = std::lround(-counterclockwise / 90.0);
  return static_cast<int>(((turns % 4) + 4) % 4);
}

Transcoder::Transcoder(TAVConverter& converter, WorkingParams& working)
    : conv_(converter), opt_(converter.options_), wp_(working) {
  pkt_ = MakePacket();
  frame_ = MakeFrame();
  filtered_ = MakeFrame();
  audio_frame_ = MakeFrame();
  if (!pkt_ || !frame_ || !filtered_ || !audio_frame_) throw Error("no memory");
}

Transcoder::~Transcoder() {
  // Second-pass statistics are the caller's to free, not the codec's.
  for (OutputFile& of : outputs_)
    for (auto& ost : of.streams)
      if (ost->enc) av_freep(&ost->enc->stats_in);
}

void Transcoder::Log(int level, const std::string& text) { conv_.DoLog(level, text); }

std::string Transcoder::LibraryReason(int code) const {
  const std::string said = Trim(conv_.LastErrorMessage());
  const std::string text = AvErrorText(code);
  return said.empty() ? text : fmt::format("{} ({})", said, text);
}

int Transcoder::FindCodecId(const std::string& name, AVMediaType type, bool encoder) {
  if (name.empty()) return AV_CODEC_ID_NONE;
  const char* role = encoder ? "encoder" : "decoder";
  auto wrong_type = [&](AVMediaType actual) {
    const char* is = av_get_media_type_string(actual);
    const char* wanted = av_get_media_type_string(type);
    return Error("Invalid codec type",
                 fmt::format("\"{}\" is {} {} {}, not {}", name, is && *is == 'a' ? "an" : "a",
                             is ? is : "unknown", role, wanted ? wanted : "unknown"));
  };
  if (encoder) {
    const EncoderChoice choice = ChooseEncoder(name);  // library encoders, old names, our own
    if (choice.id == AV_CODEC_ID_NONE)
      throw Error("Unknown Codec Name", fmt::format("no encoder is named \"{}\"", name));
    if (choice.type != type) throw wrong_type(choice.type);
    return choice.id;
  }
  const AVCodec* codec = avcodec_find_decoder_by_name(name.c_str());
  if (!codec) throw Error("Unknown Codec Name", fmt::format("no decoder is named \"{}\"", name));
  if (codec->type != type) throw wrong_type(codec->type);
  return codec->id;
}

void Transcoder::ResolveFormats() {
  const std::string& in = opt_.InputFormat();
  const std::string& out = opt_.OutputFormat();
  if (in.empty() && out.empty()) return;
  // Our own capture inputs first: the library cannot list them among its formats.
  file_iformat_ = in.empty() ? nullptr : FindCaptureFormat(in);
  if (!file_iformat_ && !in.empty()) file_iformat_ = av_find_input_format(in.c_str());
  file_oformat_ = out.empty() ? nullptr : av_guess_format(out.c_str(), nullptr, nullptr);
  if (!file_iformat_ && !file_oformat_) throw Error(fmt::format("Unknown input {} or Output format {}", in, out));
}

void Transcoder::OpenInputFile(int i, bool raw_times) {
  if (i < 0 || static_cast<size_t>(i) >= conv_.InputFiles().Count())
    FailAssertion("engine/AVConverter", "input index out of range");
  if (opt_.RecordingTime() <= 0)
    throw Error(kNothingInRange,
                fmt::format("its length is {:.3f} s", opt_.RecordingTime() / 1000000.0));
  const std::string& name = conv_.InputFiles()[static_cast<size_t>(i)];
  TVideoOptions& vo = opt_.VideoOptions();
  if (i == 0) wp_.turned = false;  // until a video stream of this run says otherwise

  AVFormatContext* ic = avformat_alloc_context();
  if (!ic) throw Error("no memory");
  // Open parameters for inputs that carry no rate, size or format of their own (raw and capture
  // inputs); other formats ignore them.
  Dictionary params;
  params.Set("sample_rate", "44100");
  params.Set("channels", "1");
  // A numbered picture sequence keeps the reader's own rate: the output's rate is met by repeating
  // pictures, as for any other source, instead of shortening or stretching the sequence.
  const bool sequence = file_iformat_ ? std::strcmp(file_iformat_->name, "image2") == 0
                                      : av_filename_number_test(name.c_str()) != 0;
  if (vo.FrameRate().num() > 0 && vo.FrameRate().den() > 0 && !sequence)
    params.Set("framerate", fmt::format("{}/{}", vo.FrameRate().num(), vo.FrameRate().den()).c_str());
  if (wp_.frame_width > 0 && wp_.frame_height > 0)
    params.Set("video_size", fmt::format("{}x{}", wp_.frame_width, wp_.frame_height).c_str());
  const int open_pix_fmt = vo.FramePixFormat() >= 0 ? vo.FramePixFormat() : wp_.pix_fmt;
  if (open_pix_fmt >= 0) {
    if (const char* pf = av_get_pix_fmt_name(static_cast<AVPixelFormat>(open_pix_fmt))) params.Set("pixel_format", pf);
  }
  if (opt_.GrabOptions().VideoChannel() != 0)
    params.Set("channel", std::to_string(opt_.GrabOptions().VideoChannel()).c_str());
  if (!opt_.GrabOptions().VideoStandard().empty()) params.Set("standard", opt_.GrabOptions().VideoStandard().c_str());
  if (opt_.LoopInput()) params.Set("loop", "1");
  if (raw_times) params.Set("correct_ts_overflow", "0");

  conv_.ApplyTemplateOptions(ic, conv_.templates_->Format(), AV_OPT_FLAG_DECODING_PARAM);

  try {
    ic->video_codec_id = static_cast<AVCodecID>(FindCodecId(vo.DecoderVideoCodecName(), AVMEDIA_TYPE_VIDEO, false));
    ic->audio_codec_id = static_cast<AVCodecID>(
        FindCodecId(opt_.AudioOptions().DecoderAudioCodecName(), AVMEDIA_TYPE_AUDIO, false));
    ic->subtitle_codec_id = static_cast<AVCodecID>(
        FindCodecId(opt_.SubtitleOptions().SubtitleCodecName(), AVMEDIA_TYPE_SUBTITLE, false));
  } catch (...) {
    avformat_free_context(ic);
    throw;
  }
  ic->flags |= AVFMT_FLAG_NONBLOCK;
  ic->interrupt_callback = AVIOInterruptCB{&TAVConverter::InterruptCallback, &conv_};

  conv_.SetLastErrorMessage("");
  const int err = OpenMediaInput(&ic, name, file_iformat_, params.out());  // files, URLs and "stream:N"
  if (err < 0)
    throw Error(fmt::format("Could not open file:{} error({})!", name, err), LibraryReason(err));
  InputFile in;
  in.ctx.reset(ic);

  if (ic->ctx_flags & AVFMTCTX_NOHEADER) {
    ic->probesize *= 10;
    ic->max_analyze_duration = (ic->max_analyze_duration > 0 ? ic->max_analyze_duration : 5 * AV_TIME_BASE) * 10;
  }

  if (opt_.ProgramID() != 0) {
    bool found = false;
    for (unsigned s = 0; s < ic->nb_streams; ++s) ic->streams[s]->discard = AVDISCARD_ALL;
    for (unsigned p = 0; p < ic->nb_programs; ++p) {
      AVProgram* prog = ic->programs[p];
      if (prog->id == opt_.ProgramID()) {
        found = true;
        for (unsigned k = 0; k < prog->nb_stream_indexes; ++k)
          ic->streams[prog->stream_index[k]]->discard = AVDISCARD_DEFAULT;
      } else {
        prog->discard = AVDISCARD_ALL;
      }
    }
    if (!found) throw Error("Specified program id not found");
  }

  const int info = avformat_find_stream_info(ic, nullptr);
  if (info < 0)
    throw Error(fmt::format("Could not find codec parameters:{}!", info), AvErrorText(info));
  // A file whose first timestamp jumped far ahead is read again with its times as they are: the
  // packet loop then takes the jump for the break it is, and the other streams keep their places.
  if (!raw_times && WrapCorrectionMisled(ic)) {
    in.ctx.reset();
    OpenInputFile(i, true);
    return;
  }
  ApplyStreamDetails(ic, name);

  // A duration guessed from the bit rate (MPEG streams such as a DVD title, whose timestamps
  // restart at each cell) does not replace one the owner already knows, and neither does one
  // measured on a stream the owner hands over (a disc title, whose length its information files
  // give, while damage may end its data early).
  const bool guessed = ic->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
  const bool owner_knows = conv_.Duration() > 0 && (guessed || IsStreamUrl(name));
  // A start before the source's beginning is its beginning; one beyond any time a source can
  // reach is kept at that limit, so that the start, the offset and a packet's time add up without
  // overflowing.
  const int64_t start = std::clamp<int64_t>(opt_.StartTime(), 0, kLatestTime);
  // A window that starts at or after the end of a source of known length holds nothing.
  if (start > 0 && ic->duration != AV_NOPTS_VALUE && ic->duration > 0 && !guessed && start >= ic->duration)
    throw Error(kNothingInRange,
                fmt::format("it starts at {:.3f} s, and {} ends at {:.3f} s",
                            opt_.StartTime() / 1000000.0, name, ic->duration / 1000000.0));

  temp_start_time_ = start;
  int64_t timestamp = start;
  const int64_t origin = TimelineOrigin(ic, name);
  if (origin != AV_NOPTS_VALUE) timestamp = av_sat_add64(timestamp, origin);
  // Where the input cannot seek (a raw stream without timestamps), it is read from its beginning
  // and the pictures and sound before the start are decoded and left out.
  if (start != 0) {
    if (av_seek_frame(ic, -1, timestamp, AVSEEK_FLAG_BACKWARD) >= 0)
      temp_start_time_ = 0;
    else
      av_seek_frame(ic, -1, 0, AVSEEK_FLAG_BYTE);  // a failed search may have read to the end
  }
  if (ic->duration != AV_NOPTS_VALUE && ic->duration > 0 && !owner_knows)
    conv_.SetDuration(ic->duration / 1000000.0);

  in.decoders.resize(ic->nb_streams);
  in.forced.resize(ic->nb_streams);
  // Of a file with several programs, picture and sound come from one: the first that has the
  // kinds of streams the run takes. The others' streams leave the working parameters alone.
  const int program = opt_.ProgramID() != 0 ? -1
                                            : ChooseProgram(ic, !vo.VideoDisable(), !opt_.AudioOptions().AudioDisable());
  for (unsigned s = 0; s < ic->nb_streams; ++s) {
    AVStream* st = ic->streams[s];
    AVCodecParameters* par = st->codecpar;
    CodecContextPtr dec(avcodec_alloc_context3(nullptr));
    if (!dec || avcodec_parameters_to_context(dec.get(), par) < 0) throw Error("no memory");
    dec->pkt_timebase = st->time_base;
    dec->thread_count = par->codec_id == AV_CODEC_ID_SVQ3 ? 1 : opt_.ThreadCount();
    if (!InProgram(ic, program, static_cast<int>(s))) {
      in.decoders[s] = std::move(dec);
      continue;
    }
    switch (par->codec_type) {
      case AVMEDIA_TYPE_AUDIO: {
        conv_.ApplyTemplateOptions(dec.get(), conv_.templates_->Codec(kAudioTemplate),
                                   AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        in.forced[s] = opt_.AudioOptions().DecoderAudioCodecName().empty()
                           ? nullptr
                           : avcodec_find_decoder_by_name(opt_.AudioOptions().DecoderAudioCodecName().c_str());
        wp_.channel_layout = dec->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? dec->ch_layout.u.mask : 0;
        wp_.audio_channels = dec->ch_layout.nb_channels;
        wp_.audio_sample_rate = dec->sample_rate;
        wp_.audio_sample_fmt = dec->sample_fmt;
        if (opt_.AudioOptions().AudioDisable()) st->discard = AVDISCARD_ALL;
        if (dec->lowres) wp_.audio_sample_rate >>= dec->lowres;
        break;
      }
      case AVMEDIA_TYPE_VIDEO: {
        // A picture attached to the file (an album's cover art) is not a source of video: it is
        // never read, and its size and rate are not the working ones.
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) {
          st->discard = AVDISCARD_ALL;
          break;
        }
        conv_.ApplyTemplateOptions(dec.get(), conv_.templates_->Codec(kVideoTemplate),
                                   AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        in.forced[s] = vo.DecoderVideoCodecName().empty() ? nullptr
                                                          : avcodec_find_decoder_by_name(vo.DecoderVideoCodecName().c_str());
        wp_.frame_height = dec->height;
        wp_.frame_width = dec->width;
        const double sar = st->sample_aspect_ratio.num ? av_q2d(st->sample_aspect_ratio) : av_q2d(dec->sample_aspect_ratio);
        double display_aspect = dec->height ? sar * dec->width / dec->height : 0.0;
        // Re-encoded pictures are turned the way players show them (the filter chain's head does
        // it), so from here on the sizes and the aspect are those of the turned pictures.
        wp_.turned = !vo.VideoStreamCopy() && DisplayQuarterTurns(st) % 2 == 1;
        if (wp_.turned) {
          std::swap(wp_.frame_width, wp_.frame_height);
          if (display_aspect > 0) display_aspect = 1.0 / display_aspect;
        }
        vo.SetFrameAspectRatio(static_cast<float>(display_aspect));
        // A pixel format the option set names is the output's; the input's is kept apart.
        wp_.pix_fmt = dec->pix_fmt;
        if (dec->lowres) {
          vo.SetFrameHeight(vo.FrameHeight() >> dec->lowres);
          vo.SetFrameWidth(vo.FrameWidth() >> dec->lowres);
          dec->height = vo.FrameHeight();
          dec->width = vo.FrameWidth();
        }
        const AVRational tb = av_stream_get_codec_timebase(st);
        const AVRational rate = st->r_frame_rate;
        const int ticks = TicksPerFrame(par->codec_id);
        if (tb.num && rate.num && (tb.den != rate.num * ticks || tb.num != rate.den)) {
          char text[256];
          std::snprintf(text, sizeof text,
                        "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> %2.2f (%d/%d)\n",
                        static_cast<int>(s), static_cast<double>(tb.den) / (tb.num * ticks), tb.den, tb.num * ticks,
                        av_q2d(rate), rate.num, rate.den);
          Log(AV_LOG_ERROR, text);
        }
        if (!vo.FrameRateSet()) {  // a rate chosen by the profile or the user wins
          vo.FrameRate().Setnum(rate.num);
          vo.FrameRate().Setden(rate.den);
        }
        if (vo.VideoDisable())
          st->discard = AVDISCARD_ALL;
        else if (vo.VideoDiscard() != 0)
          st->discard = static_cast<AVDiscard>(vo.VideoDiscard());
        break;
      }
      case AVMEDIA_TYPE_SUBTITLE:
        if (!opt_.SubtitleOptions().SubtitleCodecName().empty())
          in.forced[s] = avcodec_find_decoder_by_name(opt_.SubtitleOptions().SubtitleCodecName().c_str());
        if (opt_.SubtitleOptions().SubtitleDisable()) st->discard = AVDISCARD_ALL;
        break;
      default:
        break;
    }
    in.decoders[s] = std::move(dec);
  }

  if (static_cast<size_t>(i) >= inputs_.size()) {
    inputs_.resize(i + 1);
    input_ts_offset_.resize(i + 1);
    programs_.resize(i + 1, -1);
  }
  programs_[i] = program;
  inputs_[i] = std::move(in);
  const int64_t offset = std::clamp<int64_t>(opt_.InputTSOffset(), -kLatestTime, kLatestTime);
  input_ts_offset_[i] = opt_.CopyTS() ? offset : av_sat_sub64(offset, timestamp);
  breaks_.resize(inputs_.size());
  // The length bounds the run where there is one input whose length is known: measured from its
  // timestamps, or given by the owner where the library could only guess it from the bit rate.
  int64_t known = 0;
  if (ic->duration != AV_NOPTS_VALUE && ic->duration > 0 && !guessed && !owner_knows)
    known = ic->duration;
  else if (conv_.Duration() > 0)
    known = static_cast<int64_t>(conv_.Duration() * 1000000.0);
  length_us_ = i == 0 && inputs_.size() == 1 && !opt_.CopyTS() ? known : 0;
  length_from_owner_ = owner_knows && length_us_ > 0;
  span_start_us_ = av_sat_add64(input_ts_offset_[i], ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0);
}

// ---- outputs ----

void Transcoder::ApplyWorkingParams() {
  const TAudioOptions& ao = opt_.AudioOptions();
  if (ao.AudioChannels() != 0) wp_.audio_channels = ao.AudioChannels();
  if (ao.AudioSampleRate() != 0) wp_.audio_sample_rate = ao.AudioSampleRate();
  if (ao.AudioSampleFmt() != sfAuto) wp_.audio_sample_fmt = static_cast<int>(ao.AudioSampleFmt()) - 1;
  const TVideoOptions& vo = opt_.VideoOptions();
  int width = vo.FrameWidth();
  int height = vo.FrameHeight();
  // A size made for pictures as they are stored takes the orientation of turned ones, except on
  // disc and DV targets: they hold one size, shown at 4:3, and the turned picture is fitted inside
  // it with borders.
  const std::string format = LowerCase(opt_.OutputFormat());
  const bool fixed = format == "vcd" || format == "svcd" || format == "dvd" || format == "dv";
  boxed_aspect_ = 0;
  if (wp_.turned && fixed && width > 0 && height > 0) {
    boxed_aspect_ = opt_.VideoOptions().FrameAspectRatio();
    opt_.VideoOptions().SetFrameAspectRatio(4.0f / 3.0f);
  } else if (wp_.turned && width > 0 && height > 0 && wp_.frame_width != wp_.frame_height &&
             (width > height) != (wp_.frame_width > wp_.frame_height)) {
    std::swap(width, height);
  }
  if (width != 0) wp_.frame_width = width;
  if (height != 0) wp_.frame_height = height;
  if (wp_.frame_width < 0 || wp_.frame_height < 0) {
    const std::string text = fmt::format(
        "crop dimensions are outside the range of the original image.: the frame size would be "
        "{}x{}",
        wp_.frame_width, wp_.frame_height);
    conv_.host().RunOnMain([&] { conv_.host().ShowErrorBox(text); });
  }
}

bool Transcoder::HasAttachedPicture() const {
  for (const InputFile& in : inputs_)
    for (unsigned s = 0; in.ctx && s < in.ctx->nb_streams; ++s)
      if (in.ctx->streams[s]->disposition & AV_DISPOSITION_ATTACHED_PIC) return true;
  return false;
}

void Transcoder::InputHasStreams(bool& video, bool& audio, bool& subtitle) const {
  video = audio = subtitle = false;
  for (const InputFile& in : inputs_) {
    if (!in.ctx) continue;
    for (unsigned s = 0; s < in.ctx->nb_streams; ++s) {
      switch (in.ctx->streams[s]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
          video |= !(in.ctx->streams[s]->disposition & AV_DISPOSITION_ATTACHED_PIC);
          break;
        case AVMEDIA_TYPE_AUDIO: audio = true; break;
        case AVMEDIA_TYPE_SUBTITLE: subtitle = true; break;
        default: break;
      }
    }
  }
}

std::vector<const AVBitStreamFilter*> Transcoder::ParseBitstreamFilters(const TStringList& list) {
  std::vector<const AVBitStreamFilter*> chain;
  for (size_t i = 0; i < list.Count(); ++i) {
    const AVBitStreamFilter* f = av_bsf_get_by_name(list[i].c_str());
    if (!f) {
      // The run goes on without it: a warning, not an error.
      const std::string text = "Invalid BitstreamFilter " + list[i];
      conv_.host().RunOnMain([&] { conv_.host().ShowWarningBox(text); });
      if (chain.empty()) return chain;  // a bad first name drops the whole chain
      continue;
    }
    chain.push_back(f);
  }
  return chain;
}

TAVOutputStream& Transcoder::NewStreamCommon(OutputFile& of, int output_index, AVMediaType type, bool copy,
                                             const std::string& codec_name, const TStringList& bsf_list) {
  AVFormatContext* oc = of.ctx.get();
  AVStream* st = avformat_new_stream(oc, nullptr);
  if (!st) throw Error("Could not alloc stream");
  output_codecs_.push_back(nullptr);
  const size_t slot = output_codecs_.size() - 1;
  auto ost = std::make_unique<TAVOutputStream>();
  ost->file_index = output_index;
  ost->index = st->index;
  ost->st = st;
  ost->stream_copy = copy;
  const AVCodec* encoder = nullptr;
  AVCodecID id = AV_CODEC_ID_NONE;
  if (!copy) {
    const std::string name = type == AVMEDIA_TYPE_SUBTITLE ? Trim(codec_name) : codec_name;
    if (name.empty()) {
      id = av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, type);
      encoder = avcodec_find_encoder(id);
    } else {
      id = static_cast<AVCodecID>(FindCodecId(codec_name, type, true));
      const EncoderChoice choice = ChooseEncoder(codec_name);
      encoder = choice.codec;
      if (choice.own) ost->own_encoder = MakeOwnEncoder(choice.id);
      output_codecs_[slot] = encoder;
    }
  }
  ost->encoder = encoder;
  AVCodecContext* enc = avcodec_alloc_context3(encoder);
  if (!enc) throw Error("Could not alloc stream");
  enc->codec_type = type;
  enc->codec_id = id;
  ost->owned_enc.reset(enc);
  ost->enc = enc;
  ost->bsf_names = ParseBitstreamFilters(bsf_list);
  of.streams.push_back(std::move(ost));
  return *of.streams.back();
}

void Transcoder::NewVideoStream(OutputFile& of, int k) {
  const TVideoOptions& vo = opt_.VideoOptions();
  TAVOutputStream& ost = NewStreamCommon(of, k, AVMEDIA_TYPE_VIDEO, vo.VideoStreamCopy(), vo.EncoderVideoCodecName(),
                                         opt_.MuxerOptions().VideoBitstreamFilters());
  AVCodecContext* enc = ost.enc;
  AVCodecContext* tmpl = conv_.templates_->Codec(kVideoTemplate);
  enc->thread_count = EncoderThreads(opt_);
  if (vo.VideoCodecTag() != 0) enc->codec_tag = static_cast<unsigned>(vo.VideoCodecTag());
  const int gh = vo.VideoGlobalHeader();
  if ((gh & 1) || (gh == 0 && (of.ctx->oformat->flags & AVFMT_GLOBALHEADER))) {
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    tmpl->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (gh & 2) {
    enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    tmpl->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
  }
  const double aspect = wp_.frame_width ? wp_.frame_height * static_cast<double>(vo.FrameAspectRatio()) / wp_.frame_width : 0;
  if (ost.stream_copy) {
    ost.st->sample_aspect_ratio = NearestAspect(aspect);
  } else {
    AVRational fps{vo.FrameRate().num(), vo.FrameRate().den()};
    if (fps.num == 0 || fps.den == 0) fps = AVRational{25, 1};
    // A rate no player shows (or a negative one) would have the run write a copy of each picture
    // for every slot: thousands of pictures a second of source, for hours.
    if (fps.num < 0 || fps.den < 0 || av_cmp_q(fps, AVRational{kMostPicturesPerSecond, 1}) > 0)
      throw Error(fmt::format("The frame rate {}/{} cannot be written", fps.num, fps.den),
                  fmt::format("an output takes between 0 and {} pictures a second", kMostPicturesPerSecond));
    conv_.ApplyTemplateOptions(enc, tmpl, AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    if (ost.encoder && ost.encoder->supported_framerates && !vo.ForceFPS())
      fps = ost.encoder->supported_framerates[av_find_nearest_q_idx(fps, ost.encoder->supported_framerates)];
    enc->time_base = AVRational{fps.den, fps.num};
    enc->framerate = fps;
    enc->width = wp_.frame_width;
    enc->height = wp_.frame_height;
    enc->sample_aspect_ratio = ost.st->sample_aspect_ratio = NearestAspect(aspect);
    enc->pix_fmt = vo.FramePixFormat() >= 0 ? static_cast<AVPixelFormat>(vo.FramePixFormat())
                                            : DefaultPixelFormat(ost.encoder, static_cast<AVPixelFormat>(wp_.pix_fmt));
    ChoosePixelFormat(enc, ost.encoder);
    FitVideoEncoder(enc, ost.encoder);
    if (vo.IntraOnly()) enc->gop_size = 0;
    if (vo.VideoQscale() != 0 || vo.SameQuality()) {
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      ost.quality = vo.VideoQscale() * static_cast<float>(FF_QP2LAMBDA);
      enc->global_quality = static_cast<int>(RoundHalfEven(ost.quality));
    }
    if (!vo.IntraMatrix().Empty()) {
      enc->intra_matrix = static_cast<uint16_t*>(av_malloc(sizeof(uint16_t) * 64));
      if (enc->intra_matrix) std::copy(vo.Intra_Matrix().begin(), vo.Intra_Matrix().end(), enc->intra_matrix);
    }
    if (!vo.InterMatrix().Empty()) {
      enc->inter_matrix = static_cast<uint16_t*>(av_malloc(sizeof(uint16_t) * 64));
      if (enc->inter_matrix) std::copy(vo.Inter_Matrix().begin(), vo.Inter_Matrix().end(), enc->inter_matrix);
    }
    enc->rc_override_count = 0;
    if (enc->rc_initial_buffer_occupancy == 0) enc->rc_initial_buffer_occupancy = enc->rc_buffer_size * 3 / 4;
    enc->intra_dc_precision = vo.IntraDcPrecision() - 8;
    if (opt_.DoPSNR()) enc->flags |= AV_CODEC_FLAG_PSNR;
    if (vo.Pass() == 1) enc->flags |= AV_CODEC_FLAG_PASS1;
    if (vo.Pass() == 2) enc->flags |= AV_CODEC_FLAG_PASS2;
  }
  if (!Trim(vo.VideoLanguage()).empty()) av_dict_set(&ost.st->metadata, "language", vo.VideoLanguage().c_str(), 0);
}

void Transcoder::NewAudioStream(OutputFile& of, int k) {
  const TAudioOptions& ao = opt_.AudioOptions();
  TAVOutputStream& ost = NewStreamCommon(of, k, AVMEDIA_TYPE_AUDIO, ao.AudioStreamCopy(), ao.EncoderAudioCodecName(),
                                         opt_.MuxerOptions().AudioBitstreamFilters());
  AVCodecContext* enc = ost.enc;
  AVCodecContext* tmpl = conv_.templates_->Codec(kAudioTemplate);
  enc->thread_count = EncoderThreads(opt_);
  if (ao.AudioCodecTag() != 0) enc->codec_tag = static_cast<unsigned>(ao.AudioCodecTag());
  if (of.ctx->oformat->flags & AVFMT_GLOBALHEADER) {
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    tmpl->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (ost.stream_copy) {
    av_channel_layout_uninit(&enc->ch_layout);
    av_channel_layout_default(&enc->ch_layout, wp_.audio_channels);
    enc->sample_rate = wp_.audio_sample_rate;
  } else {
    conv_.ApplyTemplateOptions(enc, tmpl, AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    if (ao.AudioQScale() > -99999.0f) {
      enc->flags |= AV_CODEC_FLAG_QSCALE;
      ost.quality = ao.AudioQScale() * static_cast<float>(FF_QP2LAMBDA);
      enc->global_quality = static_cast<int>(RoundHalfEven(ost.quality));
    }
    av_channel_layout_uninit(&enc->ch_layout);
    AVChannelLayout layout{};
    if (wp_.channel_layout && av_channel_layout_from_mask(&layout, wp_.channel_layout) == 0 &&
        layout.nb_channels == ao.AudioChannels())
      enc->ch_layout = layout;
    else
      av_channel_layout_default(&enc->ch_layout, wp_.audio_channels);
    enc->sample_fmt = static_cast<AVSampleFormat>(wp_.audio_sample_fmt);
    enc->sample_rate = wp_.audio_sample_rate;
    ChooseSampleFormat(enc, ost.encoder);
    ChooseSampleRate(enc, ost.encoder);
    ChooseChannelLayout(enc, ost.encoder);
  }
  if (wp_.audio_sample_rate > 0) enc->time_base = AVRational{1, enc->sample_rate > 0 ? enc->sample_rate : wp_.audio_sample_rate};
  if (!Trim(ao.AudioLanguage()).empty()) av_dict_set(&ost.st->metadata, "language", ao.AudioLanguage().c_str(), 0);
}

void Transcoder::NewSubtitleStream(OutputFile& of, int k) {
  const TSubtitleOptions& so = opt_.SubtitleOptions();
  TAVOutputStream& ost = NewStreamCommon(of, k, AVMEDIA_TYPE_SUBTITLE, so.SubtitleStreamCopy(), so.SubtitleCodecName(),
                                         opt_.MuxerOptions().SubtitleBitstreamFilters());
  AVCodecContext* enc = ost.enc;
  AVCodecContext* tmpl = conv_.templates_->Codec(kSubtitleTemplate);
  if (so.SubtitleCodecTag() != 0) enc->codec_tag = static_cast<unsigned>(so.SubtitleCodecTag());
  if (of.ctx->oformat->flags & AVFMT_GLOBALHEADER) {
    enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    tmpl->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (!ost.stream_copy)
    conv_.ApplyTemplateOptions(enc, tmpl, AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
  if (!so.SubtitleLanguage().empty()) av_dict_set(&ost.st->metadata, "language", so.SubtitleLanguage().c_str(), 0);
}

void Transcoder::ChoosePixelFormat(AVCodecContext* enc, const AVCodec* codec) {
  if (!codec || !codec->pix_fmts) return;
  static const AVPixelFormat kMjpeg[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV420P,
                                         AV_PIX_FMT_YUV422P, AV_PIX_FMT_NONE};
  static const AVPixelFormat kLjpeg[] = {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUVJ444P,
                                         AV_PIX_FMT_YUV420P,  AV_PIX_FMT_YUV422P,  AV_PIX_FMT_YUV444P,
                                         AV_PIX_FMT_BGRA,     AV_PIX_FMT_NONE};
  const AVPixelFormat* list = codec->pix_fmts;
  if (enc->strict_std_compliance <= FF_COMPLIANCE_UNOFFICIAL) {
    if (codec->id == AV_CODEC_ID_MJPEG) list = kMjpeg;
    if (codec->id == AV_CODEC_ID_LJPEG) list = kLjpeg;
  }
  for (const AVPixelFormat* p = list; *p != AV_PIX_FMT_NONE; ++p)
    if (*p == enc->pix_fmt) return;
  enc->pix_fmt = codec->pix_fmts[0];
}

void Transcoder::ChooseSampleFormat(AVCodecContext* enc, const AVCodec* codec) {
  if (!codec || !codec->sample_fmts) return;
  for (const AVSampleFormat* p = codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
    if (*p == enc->sample_fmt) return;
  enc->sample_fmt = codec->sample_fmts[0];
}

void Transcoder::ChooseSampleRate(AVCodecContext* enc, const AVCodec* codec) {
  if (!codec || !codec->supported_samplerates) return;
  int best = codec->supported_samplerates[0];
  int best_diff = std::abs(best - enc->sample_rate);
  for (const int* p = codec->supported_samplerates; *p; ++p) {
    const int diff = std::abs(*p - enc->sample_rate);
    if (diff < best_diff) {
      best_diff = diff;
      best = *p;
    }
  }
  if (best_diff != 0) av_log(enc, AV_LOG_WARNING, "Requested sampling rate unsupported using closest supported (%d)\n", best);
  enc->sample_rate = best;
}

void Transcoder::ChooseChannelLayout(AVCodecContext* enc, const AVCodec* codec) {
  // Encoders that list their layouts refuse any other: keep the channel count where one of them
  // has it, else take the listed layout nearest in channel count.
  if (!codec || !codec->ch_layouts) return;
  const AVChannelLayout* best = nullptr;
  for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
    if (!av_channel_layout_compare(l, &enc->ch_layout)) return;
    if (!best || std::abs(l->nb_channels - enc->ch_layout.nb_channels) < std::abs(best->nb_channels - enc->ch_layout.nb_channels) ||
        (l->nb_channels == enc->ch_layout.nb_channels && best->nb_channels != enc->ch_layout.nb_channels))
      best = l;
  }
  if (best) {
    av_channel_layout_uninit(&enc->ch_layout);
    av_channel_layout_copy(&enc->ch_layout, best);
  }
}

void Transcoder::OpenOutputFile(int i) {
  ApplyWorkingParams();
  const std::string& name = conv_.OutputFiles()[static_cast<size_t>(i)];
  if (!file_oformat_) {
    file_oformat_ = av_guess_format(nullptr, name.c_str(), nullptr);
    if (!file_oformat_) throw Error(fmt::format("Unable to find a suitable output format for {}", name));
  }
  // The muxer knows its file by a name that opens it as a local file (a second pass over it, the
  // pictures of a sequence), and opens nothing but local files.
  AVFormatContext* raw = nullptr;
  if (avformat_alloc_output_context2(&raw, file_oformat_, nullptr, LocalFileUrl(name).c_str()) < 0 || !raw)
    throw Error(fmt::format("Unable to find a suitable output format for {}", name));
  OutputFile of;
  of.ctx.reset(raw);
  AVFormatContext* oc = raw;
  if (RestrictToLocalFiles(oc) < 0) throw Error("no memory");
  const AVOutputFormat* fmt = oc->oformat;
  // The null muxer takes every packet and keeps none: a conversion into it would end "complete"
  // without the file it was asked for.
  if (std::strcmp(fmt->name, "null") == 0)
    throw Error(fmt::format("Output format {} writes no file: {} would not be made", fmt->name, name));
  // Only muxers that write the one file they are given make a target (see OutputFormatAllowList.h).
  if (const std::optional<std::string> refused = RefusedOutputFormat(fmt))
    throw Error(fmt::format("Output format refused for {}", name), *refused);
  std::string sequence;
  int first_picture = 0;
  if (std::strcmp(fmt->name, "image2") == 0 && ImageSequencePattern(name, sequence, first_picture)) {
    av_free(oc->url);
    oc->url = av_strdup(LocalFileUrl(sequence).c_str());
    if (!oc->url) throw Error("no memory");
    of.muxer_options.Set("start_number", std::to_string(first_picture).c_str());
  }

  const TVideoOptions& vo = opt_.VideoOptions();
  const TAudioOptions& ao = opt_.AudioOptions();
  const TSubtitleOptions& so = opt_.SubtitleOptions();
  bool use_video = fmt->video_codec != AV_CODEC_ID_NONE || vo.VideoStreamCopy() || !vo.EncoderVideoCodecName().empty();
  bool use_audio = fmt->audio_codec != AV_CODEC_ID_NONE || ao.AudioStreamCopy() || !ao.EncoderAudioCodecName().empty();
  bool use_subtitle =
      fmt->subtitle_codec != AV_CODEC_ID_NONE || so.SubtitleStreamCopy() || !so.SubtitleCodecName().empty();
  // Why the output would get none of the streams it could carry: what the source lacks, then what
  // is switched off.
  std::vector<std::string> lacking;
  std::vector<std::string> switched_off;
  if (use_video && vo.VideoDisable()) switched_off.push_back("video is switched off");
  if (use_audio && ao.AudioDisable()) switched_off.push_back("audio is switched off");
  if (!conv_.InputFiles().Empty()) {
    bool has_video, has_audio, has_subtitle;
    InputHasStreams(has_video, has_audio, has_subtitle);
    if (use_video && !has_video && !vo.VideoDisable())
      lacking.push_back(HasAttachedPicture()
                            ? "the source has no video (its only picture is cover art)"
                            : "the source has no video");
    if (use_audio && !has_audio && !ao.AudioDisable()) lacking.push_back("the source has no audio");
    use_video &= has_video;
    use_audio &= has_audio;
    use_subtitle &= has_subtitle;
  }
  if (vo.VideoDisable()) use_video = false;
  if (ao.AudioDisable()) use_audio = false;
  if (so.SubtitleDisable()) use_subtitle = false;
  if (!use_video && !use_audio && !use_subtitle && !(fmt->flags & AVFMT_NOSTREAMS)) {
    lacking.insert(lacking.end(), switched_off.begin(), switched_off.end());
    if (lacking.empty()) lacking.push_back("the source has nothing the format can carry");
    throw Error("Output file does not contain any stream",
                fmt::format("{}", fmt::join(lacking, "; ")));
  }
  // A frame limit of zero leaves its kind of stream, and so the output, empty.
  if ((use_video && vo.MaxFrames() <= 0) || (use_audio && ao.MaxFrames() <= 0))
    throw Error(kNothingInRange,
                fmt::format("the frame limit is {}",
                            use_video && vo.MaxFrames() <= 0 ? vo.MaxFrames() : ao.MaxFrames()));

  if (static_cast<size_t>(i) >= outputs_.size()) outputs_.resize(i + 1);
  if (use_video) NewVideoStream(of, i);
  if (use_audio) NewAudioStream(of, i);
  if (use_subtitle) NewSubtitleStream(of, i);

  if (opt_.RecTimestamp() != 0) {
    // The recording time stamp (microseconds since the epoch) becomes the file's creation time.
    const std::time_t seconds = static_cast<std::time_t>(opt_.RecTimestamp() / 1000000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char when[64];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
    av_dict_set(&oc->metadata, "creation_time", when, 0);
  }
  for (size_t m = 0; m < opt_.MetaData().Count(); ++m)
    av_dict_set(&oc->metadata, opt_.MetaData().Name(m).c_str(), opt_.MetaData().ValueFromIndex(m).c_str(), 0);

  if ((fmt->flags & AVFMT_NEEDNUMBER) && !av_filename_number_test(oc->url)) {
    outputs_[i] = std::move(of);
    throw Error("unexpected error");
  }
  // The output is written under a name of its own beside the target, which it replaces only when
  // the run ends with a result (see PartialOutput.h).
  const std::filesystem::path folder = std::filesystem::path(name).parent_path();
  std::error_code ec;
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (!(fmt->flags & AVFMT_NOFILE)) {
    PartialOutput partial = PartialOutput::ForFile(name);
    av_free(oc->url);
    oc->url = av_strdup(LocalFileUrl(partial.WritePath()).c_str());
    if (!oc->url) throw Error("no memory");
    oc->interrupt_callback = AVIOInterruptCB{&TAVConverter::InterruptCallback, &conv_};
    const int opened = OpenLocalOutput(&oc->pb, partial.WritePath(), &oc->interrupt_callback);
    if (opened < 0) {
      outputs_[i] = std::move(of);
      throw Error(fmt::format("Could not open file:{}", name), AvErrorText(opened));
    }
    partials_.push_back(std::move(partial));
  } else {
    // The pictures of a sequence go into a folder of their own, under the names the pattern gives.
    PartialOutput partial = PartialOutput::ForSequence(name);
    const std::string pattern = sequence.empty() ? name : sequence;
    const size_t slash = pattern.find_last_of('/');
    const std::string url = LiteralInPattern(partial.WritePath() + "/") +
                            (slash == std::string::npos ? pattern : pattern.substr(slash + 1));
    av_free(oc->url);
    oc->url = av_strdup(LocalFileUrl(url).c_str());
    if (!oc->url) throw Error("no memory");
    partials_.push_back(std::move(partial));
  }
  // Muxer settings: the interleaving delay, the preload and loop count of the muxers that have them.
  oc->max_delay = static_cast<int>(RoundHalfEven(opt_.MuxerOptions().MuxMaxDelay() * 1000000.0));
  if (fmt->priv_class) {
    const AVClass* cls = fmt->priv_class;
    if (av_opt_find2(&cls, "preload", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ, nullptr))
      of.muxer_options.Set("preload",
                           std::to_string(RoundHalfEven(opt_.MuxerOptions().MuxPreload() * 1000000.0)).c_str());
    if (opt_.LoopOutput() >= 0 && av_opt_find2(&cls, "loop", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ, nullptr))
      of.muxer_options.Set("loop", std::to_string(opt_.LoopOutput()).c_str());
  }
  oc->flags |= AVFMT_FLAG_NONBLOCK;
  conv_.ApplyTemplateOptions(oc, conv_.templates_->Format(), AV_OPT_FLAG_ENCODING_PARAM);
  if (AVDictionary* priv = conv_.templates_->PrivateOptionsFor(fmt)) {
    av_dict_copy(of.muxer_options.out(), priv, 0);
    av_dict_free(&priv);
  }
  outputs_[i] = std::move(of);
}

}  // namespace tidefin

// The first half of a run: binding output streams to input streams, codec parameters, filter
// chains, two-pass logs, encoders and decoders, chapters and the container headers.
#include <cmath>
#include <cstring>

#include <fmt/format.h>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

#include "engine/EncoderFit.h"
#include "engine/Transcoder.h"
#include "media/Programs.h"
#include "util/Error.h"
#include "util/Text.h"

namespace tidefin {

namespace {

// Samples of start-up delay (the priming of MP3 or AAC) that `enc` puts before the sound and that
// the output cannot mark. An AVI has no timestamps: its sound plays from the first sample, its
// pictures by slot. A negative start of the sound would move every stream up to the next whole
// slot of the picture, and the AVI writer leaves the first picture in slot 0 and an empty chunk
// in slot 1; the whole picture would come one slot late. Only where there is a picture to keep in
// step with.
int64_t UnmarkedDelay(const AVCodecContext* enc, const AVFormatContext* oc) {
  if (enc->codec_type != AVMEDIA_TYPE_AUDIO || enc->initial_padding <= 0 ||
      std::strcmp(oc->oformat->name, "avi") != 0)
    return 0;
  for (unsigned s = 0; s < oc->nb_streams; ++s)
    if (oc->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) return enc->initial_padding;
  return 0;
}

}  // namespace

void Transcoder::Run() {
  try {
    Setup();
    Loop();
    EndOfRun();
  } catch (...) {
    // A failed run ends its threads before the failure is shown.
    AbortStages();
    throw;
  }
}

void Transcoder::AbortStages() {
  for (auto& stage : decoder_stages_) stage->Abort();
  for (auto& stage : stages_) stage->Abort();
}

void Transcoder::StartEncoderStages() {
  if (opt_.SerialEngine()) return;
  for (TAVOutputStream* ost : ost_table_) {
    const AVMediaType type = ost->enc->codec_type;
    if (!ost->encoding_needed || (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) || ost->own_encoder)
      continue;
    stages_.push_back(std::make_unique<EncoderStage>(conv_, [this, ost](AVFrame* f) { Encode(*ost, f); }));
    ost->stage = stages_.back().get();
  }
}

void Transcoder::StartDecoderStages() {
  if (opt_.SerialEngine() || opt_.RateEmu() || inputs_.size() != 1) return;
  if (inputs_[0].ctx->iformat->flags & AVFMT_TS_DISCONT) return;
  const int64_t jump_limit = JumpLimit();
  for (TAVInputStream& ist : ist_table_) {
    if (!ist.decoding_needed || !ist.dec || ist.dec->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    // Every output of the stream encodes it and keeps time by it, and no other output keeps
    // time by it: the pictures may then come later than the packets without changing anything.
    bool own = true;
    for (const TAVOutputStream* ost : ost_table_) {
      const bool fed = ost->source_index == static_cast<int>(&ist - ist_table_.data());
      if ((fed && (ost->stream_copy || ost->sync_ist != &ist)) || (!fed && ost->sync_ist == &ist)) own = false;
    }
    if (!own) continue;
    decoder_stages_.push_back(std::make_unique<DecoderStage>(conv_, ist.dec, ist.st, ist, jump_limit));
    ist.decoder_stage = decoder_stages_.back().get();
  }
}

void Transcoder::FinishEncoderStages() {
  for (auto& stage : stages_) stage->Finish(false);
}

void Transcoder::Setup() {
  conv_.SetTimerStart(0);
  conv_.SetLastTime(0);
  conv_.SetState(csRunning);

  // Input files and streams.
  file_table_.clear();
  ist_table_.clear();
  for (size_t i = 0; i < inputs_.size(); ++i) {
    AVFormatContext* ic = inputs_[i].ctx.get();
    TAVInputFile f;
    f.ist_index = static_cast<int>(ist_table_.size());
    f.nb_streams = static_cast<int>(ic->nb_streams);
    file_table_.push_back(f);
    for (unsigned s = 0; s < ic->nb_streams; ++s) {
      TAVInputStream ist;
      ist.file_index = static_cast<int>(i);
      ist.index = static_cast<int>(s);
      ist.st = ic->streams[s];
      ist.dec = inputs_[i].decoders[s].get();
      ist.forced_decoder = inputs_[i].forced[s];
      ist.discard = true;
      if (opt_.RateEmu()) ist.start = av_gettime();
      ist_table_.push_back(std::move(ist));
    }
  }

  // Output streams.
  int nb_ostreams = 0;
  for (const OutputFile& of : outputs_) {
    if (of.ctx->nb_streams == 0 && !(of.ctx->oformat->flags & AVFMT_NOSTREAMS))
      throw Error("Output file does not contain any stream");
    nb_ostreams += static_cast<int>(of.ctx->nb_streams);
  }
  const std::vector<TAVStreamMap>& maps = conv_.StreamMapTable();
  if (!maps.empty() && static_cast<int>(maps.size()) != nb_ostreams)
    throw Error("Number of stream maps must match number of output streams");
  for (const TAVStreamMap& m : maps) {
    const int nfiles = static_cast<int>(file_table_.size());
    if (m.file_index < 0 || m.file_index >= nfiles || m.stream_index < 0 ||
        m.stream_index >= file_table_[m.file_index].nb_streams)
      throw Error(fmt::format("Could not find input stream #{}.{}", m.file_index, m.stream_index));
    if (m.sync_file_index < 0 || m.sync_file_index >= nfiles || m.sync_stream_index < 0 ||
        m.sync_stream_index >= file_table_[m.sync_file_index].nb_streams)
      throw Error(fmt::format("Could not find sync stream #{}.{}", m.sync_file_index, m.sync_stream_index));
  }
  MapStreams();

  for (size_t n = 0; n < ost_table_.size(); ++n) {
    PrepareStream(*ost_table_[n]);
    OpenTwoPassLog(*ost_table_[n], static_cast<int>(n));
  }
  // Decoders first: a subtitle decoder makes the style header its encoder starts from.
  OpenDecoders();
  OpenEncoders();

  for (TAVInputStream& ist : ist_table_) {
    const AVRational rate = ist.st->avg_frame_rate;
    ist.pts = rate.num == 0 ? 0
                            : -RoundHalfEven(ist.st->codecpar->video_delay * 1000000.0 / av_q2d(rate));
    ist.next_pts = kNoPts;
    InitPtsCorrection(ist.pts_ctx);
    ist.is_start = true;
    if (!ist.discard) ist.unpacker = BFrameUnpacker::For(ist.st);
    ist.slot_delay = SlotDelay(ist);
  }

  for (size_t i = 0; i < inputs_.size(); ++i) {
    if (inputs_[i].ctx->nb_chapters == 0) continue;
    for (size_t j = 0; j < outputs_.size(); ++j)
      if (CopyChapters(static_cast<int>(i), static_cast<int>(j)) < 0) throw Error("Copy chapters failed");
  }

  for (TAVOutputStream* ost : ost_table_) InitBitstreamFilters(*ost);

  for (OutputFile& of : outputs_) {
    conv_.SetLastErrorMessage("");
    const int written = avformat_write_header(of.ctx.get(), of.muxer_options.out());
    if (written < 0)
      throw Error("Could not write header for output file  (incorrect codec parameters ?)",
                  LibraryReason(written));
  }
  SetUpSoundGate();
  StartEncoderStages();
  StartDecoderStages();
  conv_.SetTimerStart(av_gettime());
}

int64_t Transcoder::SlotDelay(const TAVInputStream& ist) const {
  // An AVI has no presentation times: chunk k of a video stream is the picture shown in slot k,
  // however the pictures are coded. A decoder that reorders pictures hands each one out only
  // when as many later packets as it holds back have come in; the stream's decoding time would
  // put every picture that many slots late, behind the sound. Copies keep the slots as they are.
  const AVFormatContext* ic = inputs_[ist.file_index].ctx.get();
  const AVCodecParameters* par = ist.st->codecpar;
  if (!ist.decoding_needed || par->codec_type != AVMEDIA_TYPE_VIDEO || par->video_delay <= 0 ||
      std::strcmp(ic->iformat->name, "avi") != 0)
    return 0;
  const int index = static_cast<int>(&ist - ist_table_.data());
  for (const TAVOutputStream* ost : ost_table_)
    if (ost->source_index == index && ost->stream_copy) return 0;
  // One slot lasts one tick of the stream's time base (its scale over its rate).
  return par->video_delay;
}

void Transcoder::MapStreams() {
  const std::vector<TAVStreamMap>& maps = conv_.StreamMapTable();
  ost_table_.clear();
  int n = 0;
  for (OutputFile& of : outputs_) {
    for (auto& holder : of.streams) {
      TAVOutputStream& ost = *holder;
      const AVMediaType type = ost.enc->codec_type;
      if (!maps.empty()) {
        const TAVStreamMap& m = maps[static_cast<size_t>(n)];
        ost.source_index = file_table_[m.file_index].ist_index + m.stream_index;
        const TAVInputStream& src = ist_table_[ost.source_index];
        if (src.st->codecpar->codec_type != type)
          throw Error(fmt::format("Codec type mismatch for mapping #{}.{} -> #{}.{}", m.file_index, m.stream_index,
                                  ost.file_index, ost.index));
        ost.sync_ist = &ist_table_[file_table_[m.sync_file_index].ist_index + m.sync_stream_index];
      } else {
        int best = -1;
        int best_frames = -1;
        for (size_t j = 0; j < ist_table_.size(); ++j) {
          const TAVInputStream& ist = ist_table_[j];
          if (!ist.discard || ist.st->discard == AVDISCARD_ALL || ist.st->codecpar->codec_type != type) continue;
          if (opt_.ProgramID() != 0) {
            bool listed = false;
            AVFormatContext* ic = inputs_[ist.file_index].ctx.get();
            for (unsigned p = 0; p < ic->nb_programs && !listed; ++p) {
              const AVProgram* prog = ic->programs[p];
              if (prog->id != opt_.ProgramID()) continue;
              for (unsigned k = 0; k < prog->nb_stream_indexes; ++k)
                if (static_cast<int>(prog->stream_index[k]) == ist.index) listed = true;
            }
            if (!listed) continue;
          }
          // The stream the library rates best in its file (it weighs the frames seen while
          // probing) wins; otherwise the first candidate.
          AVFormatContext* owner = inputs_[ist.file_index].ctx.get();
          // Within the program the input's streams come from.
          const int program = programs_[static_cast<size_t>(ist.file_index)];
          if (!InProgram(owner, program, ist.index)) continue;
          const int related =
              program >= 0 && owner->programs[program]->nb_stream_indexes > 0
                  ? static_cast<int>(owner->programs[program]->stream_index[0])
                  : -1;
          const int frames = av_find_best_stream(owner, type, -1, related, nullptr, 0) == ist.index ? 1 : 0;
          if (frames > best_frames) {
            best_frames = frames;
            best = static_cast<int>(j);
          }
        }
        if (best < 0 && opt_.ProgramID() == 0) {
          for (size_t j = 0; j < ist_table_.size(); ++j) {
            const TAVInputStream& ist = ist_table_[j];
            if (ist.st->discard != AVDISCARD_ALL && ist.st->codecpar->codec_type == type) best = static_cast<int>(j);
          }
        }
        if (best < 0) throw Error("Could not find input stream matching output stream ");
        ost.source_index = best;
        ost.sync_ist = &ist_table_[best];
      }
      ist_table_[ost.source_index].discard = false;
      ost_table_.push_back(&ost);
      ++n;
    }
  }
}

void Transcoder::PrepareStream(TAVOutputStream& ost) {
  TAVInputStream& ist = ist_table_[ost.source_index];
  AVCodecContext* enc = ost.enc;
  AVCodecContext* dec = ist.dec;
  const AVCodecParameters* in_par = ist.st->codecpar;

  av_dict_copy(&ost.st->metadata, ist.st->metadata, AV_DICT_DONT_OVERWRITE);
  // Re-encoded pictures are already turned the way the input asked to show them; a rotation tag
  // left on them would turn them a second time.
  if (!ost.stream_copy && enc->codec_type == AVMEDIA_TYPE_VIDEO) av_dict_set(&ost.st->metadata, "rotate", nullptr, 0);
  ost.st->disposition = ist.st->disposition;
  enc->bits_per_raw_sample = in_par->bits_per_raw_sample;
  enc->chroma_sample_location = in_par->chroma_location;

  if (ost.stream_copy) {
    AVCodecParameters* par = ost.st->codecpar;
    const unsigned tag = enc->codec_tag;
    if (avcodec_parameters_copy(par, in_par) < 0) throw Error("failed to allocate extradata");
    par->codec_tag = tag;
    enc->codec_id = in_par->codec_id;
    enc->codec_type = in_par->codec_type;
    // A codec time base that counts fields or frames finer than the container's is kept when the
    // container's is very fine; otherwise the container's time base is used.
    const AVRational codec_tb = av_stream_get_codec_timebase(ist.st);
    const int ticks = TicksPerFrame(in_par->codec_id);
    const AVRational st_tb = ist.st->time_base;
    if (codec_tb.num > 0 && av_q2d(codec_tb) * ticks > av_q2d(st_tb) && av_q2d(st_tb) < 0.001) {
      av_reduce(&enc->time_base.num, &enc->time_base.den, static_cast<int64_t>(codec_tb.num) * ticks, codec_tb.den,
                INT32_MAX);
    } else {
      enc->time_base = st_tb;
    }
    ost.st->time_base = enc->time_base;
    ost.st->avg_frame_rate = ist.st->avg_frame_rate;
    ost.st->r_frame_rate = ist.st->r_frame_rate;
    switch (in_par->codec_type) {
      case AVMEDIA_TYPE_AUDIO:
        if (opt_.AudioOptions().AudioVolume() != 256)
          throw Error("-acodec copy and -vol are incompatible (frames are not decoded)");
        if ((par->block_align == 1 && par->codec_id == AV_CODEC_ID_MP3) || par->codec_id == AV_CODEC_ID_AC3)
          par->block_align = 0;
        break;
      case AVMEDIA_TYPE_VIDEO: {
        if (ost.st->sample_aspect_ratio.num == 0) ost.st->sample_aspect_ratio = ist.st->sample_aspect_ratio;
        par->sample_aspect_ratio = ost.st->sample_aspect_ratio;
        // Copied pictures keep the display matrix that tells players how to turn them.
        size_t size = 0;
        if (const uint8_t* matrix = av_stream_get_side_data(ist.st, AV_PKT_DATA_DISPLAYMATRIX, &size)) {
          uint8_t* copy = av_stream_new_side_data(ost.st, AV_PKT_DATA_DISPLAYMATRIX, size);
          if (!copy) throw Error("no memory");
          std::memcpy(copy, matrix, size);
        }
        break;
      }
      case AVMEDIA_TYPE_SUBTITLE:
        break;
      default:
        throw Error("unknown codec type");
    }
    return;
  }

  switch (enc->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      ost.audio_resample = enc->sample_rate != dec->sample_rate || opt_.AudioOptions().AudioSyncMethod() > 1;
      ost.encoding_needed = true;
      ist.decoding_needed = true;
      break;
    case AVMEDIA_TYPE_VIDEO:
      if (enc->pix_fmt == AV_PIX_FMT_NONE) throw Error("Video pixel format is unknown, stream can not be decoded");
      ost.video_resample = enc->width != dec->width || enc->height != dec->height || enc->pix_fmt != dec->pix_fmt;
      if (ost.video_resample) enc->bits_per_raw_sample = 0;
      ost.resample_height = dec->height;
      ost.resample_width = dec->width;
      ost.resample_pix_fmt = dec->pix_fmt;
      ost.encoding_needed = true;
      ist.decoding_needed = true;
      ConfigureFilters(ist, ost);
      KeepFieldOrder(ist, ost);
      ost.rate_change = ist.st->r_frame_rate.num > 0 && av_cmp_q(enc->framerate, ist.st->r_frame_rate) != 0;
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      ost.encoding_needed = true;
      ist.decoding_needed = true;
      break;
    default:
      break;
  }
}

void Transcoder::ConfigureFilters(TAVInputStream& ist, TAVOutputStream& ost) {
  AVCodecContext* enc = ost.enc;
  AVCodecContext* dec = ist.dec;
  VideoChainParams p;
  p.in_width = dec->width;
  p.in_height = dec->height;
  p.in_pix_fmt = dec->pix_fmt;
  p.in_sar = ist.st->sample_aspect_ratio.num ? ist.st->sample_aspect_ratio : dec->sample_aspect_ratio;
  p.in_colour = ColourOf(*ist.st->codecpar);
  p.out_width = enc->width;
  p.out_height = enc->height;
  p.out_pix_fmt = enc->pix_fmt;
  int64_t flags = 4;
  av_opt_get_int(conv_.templates_->Scaler(), "sws_flags", 0, &flags);
  p.sws_flags = static_cast<unsigned>(flags);
  p.deinterlace = opt_.VideoOptions().Deinterlace();
  p.quarter_turns = DisplayQuarterTurns(ist.st);
  if (boxed_aspect_ > 0) {
    p.box_aspect = opt_.VideoOptions().FrameAspectRatio();
    p.picture_aspect = boxed_aspect_;
  }
  p.threads = opt_.ThreadCount();
  p.user_filters = opt_.FilterOptions().VideoFilters();
  auto chain = std::make_unique<VideoFilterChain>();
  conv_.SetLastErrorMessage("");
  int configured = chain->Configure(p);
  if (configured < 0) throw Error("Error opening filters!", LibraryReason(configured));
  // A size the encoder cannot take (an odd size in 4:2:0 for x264) becomes the nearest one it
  // can, through a last scaler.
  int width = chain->OutWidth();
  int height = chain->OutHeight();
  FitPictureSize(ost.encoder, enc->pix_fmt, width, height);
  if (width != chain->OutWidth() || height != chain->OutHeight()) {
    const char* format = av_get_pix_fmt_name(enc->pix_fmt);
    Log(AV_LOG_WARNING, fmt::format("The encoder {} cannot take the picture size {}x{} in {}; the output is scaled "
                                    "to {}x{}\n",
                                    ost.encoder->name, chain->OutWidth(), chain->OutHeight(), format ? format : "?",
                                    width, height));
    p.fit_width = width;
    p.fit_height = height;
    chain = std::make_unique<VideoFilterChain>();
    configured = chain->Configure(p);
    if (configured < 0) throw Error("Error opening filters!", LibraryReason(configured));
  }
  enc->width = chain->OutWidth();
  enc->height = chain->OutHeight();
  const AVRational sar = chain->OutSampleAspect();
  if (sar.num > 0) {
    enc->sample_aspect_ratio = sar;
    ost.st->sample_aspect_ratio = sar;
  }
  // The output is tagged with the colour its pictures have: the source's, or BT.709 once
  // tone-mapped.
  TagColour(enc, OutputColour(p.in_colour, p.in_pix_fmt, p.out_pix_fmt, chain->ToneMapped()));
  ost.filter = std::move(chain);
  ist.filter = ost.filter.get();
}

void Transcoder::KeepFieldOrder(const TAVInputStream& ist, TAVOutputStream& ost) {
  // Interlaced pictures stay interlaced where the encoder codes fields and the fields reach it
  // whole: no deinterlacer, no turn, the same lines.
  AVCodecContext* enc = ost.enc;
  const AVFieldOrder order = ist.st->codecpar->field_order;
  if (order == AV_FIELD_UNKNOWN || order == AV_FIELD_PROGRESSIVE) return;
  if (opt_.VideoOptions().Deinterlace() || DisplayQuarterTurns(ist.st) != 0 || enc->height != ist.dec->height) return;
  if (enc->codec_id != AV_CODEC_ID_H264 && enc->codec_id != AV_CODEC_ID_MPEG2VIDEO && enc->codec_id != AV_CODEC_ID_MPEG4)
    return;
  const int tff = opt_.VideoOptions().TopFieldFirst();
  const bool top_first = tff == -1 ? order == AV_FIELD_TT || order == AV_FIELD_TB : tff != 0;
  enc->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
  enc->field_order = top_first ? AV_FIELD_TT : AV_FIELD_BB;
}

void Transcoder::OpenTwoPassLog(TAVOutputStream& ost, int position) {
  if (!ost.encoding_needed || !(ost.enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))) return;
  const std::string name = fmt::format("ffmpeg2pass-{}.log", position);
  if (ost.enc->flags & AV_CODEC_FLAG_PASS1) {
    ost.logfile.reset(std::fopen(name.c_str(), "wb"));
    if (!ost.logfile) throw Error(fmt::format("Cannot create file \"{}\". {}", name, std::strerror(errno)));
    return;
  }
  FilePtr f(std::fopen(name.c_str(), "rb"));
  if (!f) throw Error(fmt::format("Cannot open file \"{}\". {}", name, std::strerror(errno)));
  std::fseek(f.get(), 0, SEEK_END);
  const long size = std::ftell(f.get());
  std::fseek(f.get(), 0, SEEK_SET);
  char* buffer = static_cast<char*>(av_malloc(static_cast<size_t>(size > 0 ? size : 0) + 1));
  if (!buffer) throw Error("Could not allocate log buffer");
  const size_t got = size > 0 ? std::fread(buffer, 1, static_cast<size_t>(size), f.get()) : 0;
  buffer[got] = 0;
  ost.enc->stats_in = buffer;
}

void Transcoder::OpenEncoders() {
  for (size_t n = 0; n < ost_table_.size(); ++n) {
    TAVOutputStream& ost = *ost_table_[n];
    if (!ost.encoding_needed) continue;
    AVCodecContext* enc = ost.enc;
    const AVCodec* codec = n < output_codecs_.size() && output_codecs_[n] ? output_codecs_[n] : avcodec_find_encoder(enc->codec_id);
    if (!codec && !ost.own_encoder) throw Error("Unsupported codec for output stream ");
    const TAVInputStream& ist = ist_table_[ost.source_index];
    if (ist.dec->subtitle_header && ist.dec->subtitle_header_size > 0) {
      enc->subtitle_header = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(ist.dec->subtitle_header_size) + 1));
      if (!enc->subtitle_header) throw Error("can not alloc subtitle header");
      std::memcpy(enc->subtitle_header, ist.dec->subtitle_header, static_cast<size_t>(ist.dec->subtitle_header_size));
      enc->subtitle_header_size = ist.dec->subtitle_header_size;
    }
    if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE && enc->time_base.num == 0) enc->time_base = AVRational{1, 1000};
    AVDictionary* priv = conv_.templates_->PrivateOptionsFor(codec);
    const int ret = ost.own_encoder ? ost.own_encoder->Open(enc) : avcodec_open2(enc, codec, &priv);
    av_dict_free(&priv);
    if (ret < 0)
      throw Error(
          "Error while opening codec for output stream - maybe incorrect parameters such as bit_rate, rate, width or "
          "height");
    FitEncoderToMuxer(enc, OutputContext(ost));
    if (avcodec_parameters_from_context(ost.st->codecpar, enc) < 0) throw Error("no memory");
    ost.st->time_base = enc->time_base;
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
      ost.st->avg_frame_rate = enc->framerate;
      ost.st->r_frame_rate = enc->framerate;
    }
    conv_.extra_size_ += enc->extradata_size;
    if (enc->codec_type == AVMEDIA_TYPE_AUDIO) {
      ost.fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, enc->ch_layout.nb_channels, 1024));
      if (!ost.fifo) throw Error("no memory");
      // The encoder's output then starts at time 0, the delay inside it.
      ost.unmarked_delay = UnmarkedDelay(enc, OutputContext(ost));
      ost.sync_opts = ost.unmarked_delay;
    }
  }
}

void Transcoder::OpenDecoders() {
  for (TAVInputStream& ist : ist_table_) {
    if (!ist.decoding_needed) continue;
    const AVCodec* codec = ist.forced_decoder ? ist.forced_decoder : avcodec_find_decoder(ist.dec->codec_id);
    if (!codec) throw Error("Unsupported codec for input stream ");
    ist.dec->codec_id = codec->id;  // a decoder chosen by name decodes the stream as its own codec
    if (avcodec_open2(ist.dec, codec, nullptr) < 0) throw Error("Error while opening codec for input stream ");
  }
}

void Transcoder::InitBitstreamFilters(TAVOutputStream& ost) {
  if (ost.bsf_names.empty()) return;
  const AVCodecParameters* par = ost.st->codecpar;
  AVRational tb = ost.st->time_base;
  for (const AVBitStreamFilter* f : ost.bsf_names) {
    AVBSFContext* raw = nullptr;
    if (av_bsf_alloc(f, &raw) < 0) continue;
    BsfPtr bsf(raw);
    if (avcodec_parameters_copy(bsf->par_in, par) < 0) continue;
    bsf->time_base_in = tb;
    if (av_bsf_init(bsf.get()) < 0) {
      const std::string text = std::string("Invalid BitstreamFilter ") + f->name;
      conv_.host().RunOnMain([&] { conv_.host().ShowWarningBox(text); });
      continue;
    }
    par = bsf->par_out;
    tb = bsf->time_base_out;
    ost.bsf.push_back(std::move(bsf));
  }
  // The stream carries what the last filter produces (a filter may rewrite the extradata).
  if (!ost.bsf.empty()) avcodec_parameters_copy(ost.st->codecpar, ost.bsf.back()->par_out);
}

int Transcoder::CopyChapters(int in_file, int out_file) {
  AVFormatContext* is = inputs_[in_file].ctx.get();
  AVFormatContext* os = outputs_[out_file].ctx.get();
  for (unsigned c = 0; c < is->nb_chapters; ++c) {
    const AVChapter* in_ch = is->chapters[c];
    const int64_t ts_off = av_rescale_q(temp_start_time_ - input_ts_offset_[in_file], AV_TIME_BASE_Q, in_ch->time_base);
    const int64_t rt = opt_.RecordingTime() == kInt64Max ? kInt64Max
                                                          : av_rescale_q(opt_.RecordingTime(), AV_TIME_BASE_Q, in_ch->time_base);
    if (in_ch->end < ts_off) continue;
    if (rt != kInt64Max && in_ch->start > rt + ts_off) break;
    auto* out_ch = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (!out_ch) return AVERROR(ENOMEM);
    out_ch->id = in_ch->id;
    out_ch->time_base = in_ch->time_base;
    out_ch->start = std::max<int64_t>(0, in_ch->start - ts_off);
    out_ch->end = std::min(rt, in_ch->end - ts_off);
    av_dict_copy(&out_ch->metadata, in_ch->metadata, 0);
    if (av_dynarray_add_nofree(&os->chapters, reinterpret_cast<int*>(&os->nb_chapters), out_ch) < 0) {
      av_dict_free(&out_ch->metadata);
      av_free(out_ch);
      return AVERROR(ENOMEM);
    }
  }
  return 0;
}

}  // namespace tidefin

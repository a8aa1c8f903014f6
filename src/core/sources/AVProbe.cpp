/*
 * Opens a media source with the media libraries and records the parameters of one video and one
 * audio stream for TAVProbe's readers. SetActive first checks that the source exists, then Open
 * reads the stream information. When WrapCorrectionMisled says so, it reopens the file once with
 * timestamp overflow correction off. It then chooses a program and hands that program's first
 * video stream and first audio stream to ReadStreamInfo. ReadStreamInfo opens a decoder for each
 * stream to learn its sizes and rates, and keeps it until Close, which also drops the file. A
 * failure in Open closes whatever was opened.
 */
#include "sources/AVProbe.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "media/AvLib.h"
#include "media/AvPtr.h"
#include "media/Programs.h"
#include "media/TimestampWrap.h"
#include "media/StreamRegistry.h"
#include "util/Error.h"

namespace tidefin {

namespace {

// A stream URL counts only when a live stream object answers to it. A name with no file behind it
// is still accepted as a numbered sequence: with "frame%03d.png" and n = 2, the loop tests
// "frame002.png".
bool SourceExists(const std::string& name) {
  if (name.empty()) return false;
  if (IsStreamUrl(name)) return StreamFromUrl(name) != nullptr;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::path(name), ec)) return true;
  // A numbered picture sequence ("frame%03d.png"), as the image reader takes it: a picture with
  // one of the first five numbers exists.
  if (av_filename_number_test(name.c_str()) == 0) return false;
  // The 32 extra bytes leave room for the number that is written in place of the pattern.
  std::vector<char> path(name.size() + 32);
  for (int n = 0; n < 5; ++n)
    if (av_get_frame_filename(path.data(), static_cast<int>(path.size()), name.c_str(), n) == 0 &&
        std::filesystem::exists(std::filesystem::path(path.data()), ec))
      return true;
  return false;
}

// Clamps the library's 64-bit rates to the probe's 32-bit fields; for example, 3000000000 becomes
// INT32_MAX.
int32_t ToInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

TAVProbe::~TAVProbe() { SetActive(false); }

void TAVProbe::SetActive(bool value) {
  if (value == active_) return;
  if (value) {
    // A name with no source behind it leaves the probe inactive and raises no error.
    if (!SourceExists(file_name_)) return;
    try {
      Open();
    } catch (...) {
      Close();
      throw;
    }
    active_ = true;
  } else {
    Close();
    active_ = false;
  }
}

void TAVProbe::Close() {
  // The decoders are released first, then the file they were read from.
  decoders_.clear();
  format_.reset();
}

void TAVProbe::Open() {
  LoadAVLibs();
  // Names are handed to the library as UTF-8, which is what our strings hold.
  AVFormatContext* ic = nullptr;
  if (OpenMediaInput(&ic, file_name_, input_format_, nullptr) < 0) throw Error("Error Opening File!");
  format_.reset(ic);
  if (avformat_find_stream_info(ic, nullptr) < 0) throw Error("Can not find stream information");
  if (WrapCorrectionMisled(ic)) {
    // Read again with its times as they are (see media/TimestampWrap.h).
    format_.reset();
    ic = nullptr;
    Dictionary options;
    options.Set("correct_ts_overflow", "0");
    if (OpenMediaInput(&ic, file_name_, input_format_, options.out()) < 0) throw Error("Error Opening File!");
    format_.reset(ic);
    if (avformat_find_stream_info(ic, nullptr) < 0) throw Error("Can not find stream information");
  }
  // These are reset before reading, so a second activation does not keep the flags and programs of
  // the previous file.
  has_audio_ = false;
  has_video_ = false;
  programs_.clear();
  const int program = ChooseProgram(ic, true, true);
  // Programs are listed only when ChooseProgram returns a non-negative index, and the entry at
  // that index is marked as chosen.
  if (program >= 0)
    for (unsigned p = 0; p < ic->nb_programs; ++p) {
      const AVProgram* prog = ic->programs[p];
      const AVDictionaryEntry* name = av_dict_get(prog->metadata, "service_name", nullptr, 0);
      programs_.push_back(TProbeProgram{prog->id, name ? name->value : "", static_cast<int>(prog->nb_stream_indexes),
                                        static_cast<int>(p) == program});
    }
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    if (!InProgram(ic, program, static_cast<int>(i))) continue;
    const AVMediaType type = ic->streams[i]->codecpar->codec_type;
    // A cover picture (attached to an audio file) is not a video stream.
    const bool picture = (ic->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    if (type == AVMEDIA_TYPE_VIDEO && !picture && !has_video_) {
      has_video_ = true;
      ReadStreamInfo(static_cast<int>(i));
    } else if (type == AVMEDIA_TYPE_AUDIO && !has_audio_) {
      has_audio_ = true;
      ReadStreamInfo(static_cast<int>(i));
    }
  }
}

void TAVProbe::ReadStreamInfo(int index) {
  AVStream* st = format_->streams[index];
  const AVCodecParameters* par = st->codecpar;
  const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
  if (!decoder)
    throw Error(fmt::format("Unsupported codec(id={}) for input stream {}", static_cast<int>(par->codec_id), index));
  CodecContextPtr ctx(avcodec_alloc_context3(decoder));
  if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0 || avcodec_open2(ctx.get(), decoder, nullptr) < 0)
    throw Error(fmt::format("Error while opening codec for input stream {}", index));
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    video_codec_ = decoder->name;
    width_ = ctx->width;
    height_ = ctx->height;
    video_bitrate_ = ToInt32(ctx->bit_rate);
    // A rate of 30000/1001 gives about 29.97; a zero denominator gives 0.
    frame_rate_ = st->r_frame_rate.den ? static_cast<double>(st->r_frame_rate.num) / st->r_frame_rate.den : 0.0;
  } else {
    audio_codec_ = decoder->name;
    sample_rate_ = ctx->sample_rate;
    channels_ = ctx->ch_layout.nb_channels;
    const int bits = av_get_bits_per_sample(par->codec_id);
    // Uncompressed sample formats: the rate follows from the samples, whatever the container says.
    audio_bitrate_ = bits != 0 ? ToInt32(static_cast<int64_t>(sample_rate_) * channels_ * bits) : ToInt32(ctx->bit_rate);
  }
  decoders_.push_back(std::move(ctx));
}

}  // namespace tidefin

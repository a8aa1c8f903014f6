#pragma once
// The media probe: opens a file with the media libraries and reports the main parameters of its
// first video stream (cover pictures are not video) and its first audio stream. "stream:N" names
// are probed like files.
#include <cstdint>
#include <string>
#include <vector>

#include "media/AvPtr.h"
#include "util/Persistent.h"

namespace tidefin {

// One program of a file that holds several (a broadcast transport stream).
struct TProbeProgram {
  int id = 0;            // the program number
  std::string name;      // the service name, when the file gives one
  int streams = 0;       // how many streams it has
  bool chosen = false;   // the program the streams above (and a conversion's) come from
};

class TAVProbe : public TPersistent {
 public:
  TAVProbe() = default;
  ~TAVProbe() override;
  std::string_view ClassName() const override { return "TAVProbe"; }

  // Only stores the path; nothing is opened.
  const std::string& FileName() const { return file_name_; }
  void SetFileName(const std::string& value) { file_name_ = value; }

  bool Active() const { return active_; }
  // True opens and reads the file (raising Error with the reason when that fails, leaving the
  // probe inactive); False closes it. Nothing happens when the value is the current state, or
  // when no file (or live stream object) has the name.
  void SetActive(bool value);

  AVFormatContext* FormatContext() const { return format_.get(); }
  const AVInputFormat* InputFormat() const { return input_format_; }
  void SetInputFormat(const AVInputFormat* value) { input_format_ = value; }

  bool HasAudio() const { return has_audio_; }
  bool HasVideo() const { return has_video_; }
  const std::string& AudioCodec() const { return audio_codec_; }
  const std::string& VideoCodec() const { return video_codec_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t SampleRate() const { return sample_rate_; }
  int32_t Channels() const { return channels_; }
  int32_t AudioBitrate() const { return audio_bitrate_; }
  int32_t VideoBitrate() const { return video_bitrate_; }
  double FrameRate() const { return frame_rate_; }
  // The file's programs when it has more than one; the streams reported above are those of the
  // program a conversion takes (see media/Programs.h).
  const std::vector<TProbeProgram>& Programs() const { return programs_; }

 private:
  void Open();
  void ReadStreamInfo(int index);
  void Close();

  std::string file_name_;
  bool active_ = false;
  InputFormatPtr format_;
  const AVInputFormat* input_format_ = nullptr;
  bool has_audio_ = false;
  bool has_video_ = false;
  std::string audio_codec_;
  std::string video_codec_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t sample_rate_ = 0;
  int32_t channels_ = 0;
  int32_t audio_bitrate_ = 0;
  int32_t video_bitrate_ = 0;
  double frame_rate_ = 0;
  std::vector<TProbeProgram> programs_;
  // The decoders opened while probing, closed with the file.
  std::vector<CodecContextPtr> decoders_;
};

}  // namespace tidefin

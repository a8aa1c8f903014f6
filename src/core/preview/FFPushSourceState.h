#pragma once
// The preview source's inside, shared by the files that make it up: the decoding thread
// (FFPushSourceDecode.cpp), the sample queues the sinks take from (FFPushSourceQueues.cpp) and
// seeking (FFPushSourceSeek.cpp). Only those files and FFPushSource.cpp include it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/AVConverter.h"
#include "engine/graph/VideoFilterChain.h"
#include "media/AvPtr.h"
#include "media/StreamRegistry.h"
#include "preview/FFPushSource.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace tidefin {

inline constexpr int64_t kUnitsPerSecond = 10000000;  // positions are kept in 100-ns units
// Picture times this close (seconds) are the same time: timestamps in a stream's own time base
// seldom give a picture's start as exactly the seconds a seek asked for.
inline constexpr double kSameTime = 0.001;

// A decoded subtitle, freed with the library's call.
struct OwnedSubtitle {
  AVSubtitle sub{};
  OwnedSubtitle() = default;
  OwnedSubtitle(const OwnedSubtitle&) = delete;
  OwnedSubtitle& operator=(const OwnedSubtitle&) = delete;
  ~OwnedSubtitle() { avsubtitle_free(&sub); }
};

struct QueuedPicture {
  FramePtr frame;
  double start = 0;
  double stop = 0;
};

struct QueuedSubtitle {
  std::unique_ptr<OwnedSubtitle> owned;
  double time = 0;
  const AVSubtitle& Sub() const { return owned->sub; }
  double Start() const { return Sub().start_display_time / 1000.0 + time; }
  double End() const { return Sub().end_display_time / 1000.0 + time; }
};

struct AudioPiece {
  std::shared_ptr<const std::vector<int16_t>> samples;
  size_t offset = 0;  // values already taken
  double start = 0;
};

inline bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

inline double Seconds(int64_t ts, AVRational tb) { return static_cast<double>(ts) * av_q2d(tb); }

// A decoder for `st`, opened; raises Error when the stream cannot be decoded.
CodecContextPtr OpenDecoder(AVStream* st);

struct TFFPushSource::State {
  InputFormatPtr ic;
  std::vector<int> video_list, audio_list, sub_list;
  int video_pos = -1, audio_pos = -1, sub_pos = -1;
  CodecContextPtr vdec, adec, sdec;
  bool rgb = false;
  int loop_count = 1;

  // Video filter chain and the picture format it was built for.
  std::unique_ptr<VideoFilterChain> chain;
  int chain_w = 0, chain_h = 0, chain_fmt = -1;
  TPtsCorrectionContext pts_ctx;
  double video_clock = 0, audio_clock = 0;
  // Decoding thread: where the decoded pictures reach on the timeline (seconds; nothing after a
  // seek of the input until a picture with a time comes out), and the decoding time of the last
  // key picture read (the video stream's time base).
  std::optional<double> decoded_to;
  int64_t last_key_dts = AV_NOPTS_VALUE;

  // Sound conversion to interleaved signed 16-bit.
  SwrPtr swr;
  int swr_fmt = -1, swr_rate = 0;
  AVChannelLayout swr_layout{};
  int out_channels = 0, out_rate = 0;

  PacketPtr pkt = MakePacket();
  FramePtr frame = MakeFrame();
  FramePtr filtered = MakeFrame();

  int64_t duration = 0;  // one pass, 100-ns units

  // One timeline over timestamp jumps. Formats whose timestamps may restart (program and transport
  // streams; a disc title restarts them at every chapter) get an offset, in microseconds, added to
  // every packet; when a sound or picture packet jumps back, or ahead by more than jump_limit, the
  // offset changes so that the packet follows its stream's previous one. Decoders, the pictures,
  // the sound and the subtitles all see the shifted times.
  bool ts_discont = false;
  int64_t jump_limit = 0;  // microseconds
  int64_t ts_offset = 0;
  std::vector<int64_t> last_dts, next_dts;  // per stream, shifted, microseconds
  // Inputs whose timestamps cannot be sought (a disc title) are sought by bytes: to the mark
  // (chapter) at or before the target, else to the target's share of the size. The first key
  // picture read after such a seek (the first sound without pictures) then sets the offset so
  // that it lies at rebase_to (seconds on the pass's timeline); see ShiftTimestamps.
  bool byte_seek = false;
  int64_t byte_size = 0;
  std::vector<TByteStream::TimeMark> marks;
  std::optional<double> rebase_to;
  // An input without any timestamps (a raw stream): where its key pictures are, by the count of
  // pictures before them and their byte position (see MeasureLength).
  struct RawKey {
    int64_t picture = 0;
    int64_t pos = 0;
  };
  std::vector<RawKey> raw_keys;
  // Guarded by mu below (read by the decoding thread under stream_mu too).
  int64_t loop_index = 0;
  int64_t cur_start = 0;
  // After a seek the samples that end at or before this time (seconds) are dropped, and the sound
  // that begins before it is cut there: the first picture is the one due at the target.
  double skip_before = -1;
  // A picture ending at `stop` lies before the seek's target (mu held).
  bool PictureBeforeTarget(double stop) const { return stop <= skip_before + kSameTime; }

  std::mutex stream_mu;          // the decoding step, stream and filter changes
  mutable std::mutex mu;         // queues, flags, positions, callbacks
  std::condition_variable wake;  // the decoding thread waits here
  std::condition_variable seek_done;
  bool terminated = false, seek_request = false, end_reached = false, thread_done = false;
  bool video_disc = true, audio_disc = true;
  std::deque<QueuedPicture> pictures;
  std::deque<QueuedSubtitle> subtitles;
  std::deque<AudioPiece> audio;
  std::optional<SeekRange> last_seek;
  std::string error;
  TFFOnBufferEvent on_buffer;
  TFFOnAudioBufferEvent on_audio;
  std::function<void()> on_queued;
  std::function<void(const std::string&)> on_error;

  ~State() { av_channel_layout_uninit(&swr_layout); }

  AVStream* VideoSt() const {
    return video_pos >= 0 ? ic->streams[video_list[video_pos]] : nullptr;
  }
  AVStream* AudioSt() const {
    return audio_pos >= 0 ? ic->streams[audio_list[audio_pos]] : nullptr;
  }
  AVStream* SubSt() const { return sub_pos >= 0 ? ic->streams[sub_list[sub_pos]] : nullptr; }

  // Seconds subtracted from every time: the selected video stream's start, else the audio's.
  double StartTime() const {
    const AVStream* st = VideoSt() ? VideoSt() : AudioSt();
    if (!st || st->start_time == AV_NOPTS_VALUE) return 0;
    return Seconds(st->start_time, st->time_base);
  }
  double LoopOffset() const { return static_cast<double>(duration * loop_index) / kUnitsPerSecond; }

  bool VideoFull() const { return !vdec || !chain || pictures.size() >= kMaxQueued; }
  bool AudioFull() const { return !adec || audio.size() >= kMaxQueued; }

  void Notify() {
    std::function<void()> cb;
    {
      std::lock_guard lock(mu);
      cb = on_queued;
    }
    if (cb) cb();
  }

  // ---- filter chain (FFPushSourceDecode.cpp) ----
  // The chain is used by the decoding thread under stream_mu; whether there is one is also read
  // under mu (the decoding thread's wait), so it is replaced holding both.
  void SetChain(std::unique_ptr<VideoFilterChain> c);
  void BuildChain(const std::string& text, int width, int height, int pix_fmt);

  // ---- decoding (decoding thread, under stream_mu; FFPushSourceDecode.cpp) ----
  // Seconds a picture of the video stream lasts (25 a second when the stream does not tell).
  double PictureSeconds() const;
  void QueuePicture(AVFrame* f);
  void FilterPicture(AVFrame* f, const std::string& filters);
  void ReceivePictures(const std::string& filters);
  void ConvertSound(AVFrame* f);
  void ReceiveSound();
  void DecodeSubtitle(AVPacket* p);
  // Everything the decoders still hold at the end of a pass.
  void DrainDecoders(const std::string& filters);
  void ForgetTimestamps();
  // Puts a packet read from the input on the timeline (see ts_offset); false when the packet is to
  // be dropped: after a seek by bytes, everything before the packet that fixes the timeline (the
  // first key picture, or without pictures the first sound) has no known time.
  bool ShiftTimestamps(AVPacket* p);
  void FlushDecoders();
  // Drops the queued sound before `seconds`; a piece that begins before it is cut there.
  void DropSoundBefore(double seconds);

  // ---- seeking (decoding thread, under stream_mu; FFPushSourceSeek.cpp) ----
  // Answers a seek request: decodes on to the target when it lies in the queued pictures or a
  // little ahead of them (see DecodeOnTo), else seeks the input and empties the queues.
  void DoSeek();
  // The picture due at `target` (seconds on the timeline) is reached sooner by decoding on than by
  // a seek: it is queued already, or nothing but pictures of the key picture already read lie
  // before it.
  bool DecodeOnTo(double target);
  // Seeks the input to cur_start within its pass: to the key picture at or before it (the
  // samples before it are then decoded and dropped). The bounds are on the same timeline as the
  // target (the input's start time included).
  void SeekFile();
  // For an input that tells no length (a raw stream: no header, no timestamps of its own, such as
  // an H.264 elementary stream): reads it through once, packets only, for the end of its last
  // picture or sound, which also indexes its key pictures for seeking; then goes back to its
  // start. Only files that can seek; the length stays 0 otherwise.
  void MeasureLength();
  // Seeks by bytes to `seconds` of the pass; see byte_seek.
  void SeekBytes(double seconds);
};

}  // namespace tidefin

#pragma once
// One conversion run of a converter: opening the inputs, creating the outputs, setting up the
// streams, the packet loop with decoding, filtering, synchronisation and encoding, and the end of
// the run. Lives on the converter's worker thread from the first opening step to the clean-up.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/AVConverter.h"
#include "engine/BFrameUnpacker.h"
#include "engine/DecoderStage.h"
#include "engine/EncoderNames.h"
#include "engine/EncoderStage.h"
#include "engine/PartialOutput.h"
#include "engine/SoundGate.h"
#include "engine/StreamTimeline.h"
#include "engine/graph/VideoFilterChain.h"
#include "media/AvPtr.h"

namespace tidefin {

// Audio and picture parameters carried from the opened inputs to the outputs; a converter keeps
// them from run to run.
struct WorkingParams {
  int audio_channels = 0;
  int audio_sample_rate = 0;
  int audio_sample_fmt = -1;
  uint64_t channel_layout = 0;
  int frame_width = 0;
  int frame_height = 0;
  int pix_fmt = -1;      // the input's pixel format
  bool turned = false;   // the input's pictures are shown turned by a quarter: the sizes above are
                         // those of the turned pictures
};

// Clockwise quarter turns (0-3) that show a stream's pictures the way its display matrix asks.
int DisplayQuarterTurns(const AVStream* st);

struct TAVInputFile {
  bool eof_reached = false;
  int ist_index = 0;
  int nb_streams = 0;
};

struct TAVInputStream : StreamTimeline {
  int file_index = 0;
  int index = 0;
  AVStream* st = nullptr;
  AVCodecContext* dec = nullptr;
  const AVCodec* forced_decoder = nullptr;
  bool discard = true;
  bool decoding_needed = false;
  int64_t start = 0;
  bool is_start = true;
  // Where the stream stood before its timestamps last jumped ahead, while a packet could still
  // show that jump to be damage (microseconds)
  int64_t resume_at = kNoPts;
  // The latest time a packet read of the stream starts at (microseconds), or none
  int64_t read_until = kNoPts;
  VideoFilterChain* filter = nullptr;  // the chain this stream's pictures go through
  // the thread that decodes the stream, when it has one of its own
  DecoderStage* decoder_stage = nullptr;
  // Splits packed MPEG-4 video into one picture per packet before anything else sees the packets
  std::unique_ptr<BFrameUnpacker> unpacker;
  // Ticks of the stream's time base its packets' times go back by before they are decoded: an AVI
  // times its pictures by the slot each is shown in, and a decoder that reorders pictures hands
  // each one out only with a later packet
  int64_t slot_delay = 0;
};

struct TAVOutputStream {
  int file_index = 0;
  int index = 0;
  int source_index = 0;
  AVStream* st = nullptr;
  CodecContextPtr owned_enc;
  AVCodecContext* enc = nullptr;
  const AVCodec* encoder = nullptr;
  std::unique_ptr<OwnEncoder> own_encoder;  // set when one of our encoders writes the stream
  bool stream_copy = false;
  bool encoding_needed = false;
  int64_t frame_number = 0;
  int64_t packets_written = 0;  // packets handed to the muxer
  TAVInputStream* sync_ist = nullptr;
  int64_t sync_opts = 0;
  float quality = 0;
  // video
  bool video_resample = false;
  int resample_width = 0;
  int resample_height = 0;
  int resample_pix_fmt = -1;
  std::unique_ptr<VideoFilterChain> filter;
  FramePtr last_picture;  // the last filtered picture, for the end of the input
  bool rate_change = false;  // the output's frame rate is not the input's
  // audio
  bool audio_resample = false;
  SwrPtr resample;
  int resample_sample_fmt = 0;
  int resample_channels = 0;
  int resample_sample_rate = 0;
  AudioFifoPtr fifo;
  bool audio_started = false;  // a block has set the position the sound starts at
  // Samples of the sound encoder's start-up delay that the container has no means to mark: the
  // source's sound enters the encoder that much after its start, so that what comes out keeps
  // in step with the picture
  int64_t unmarked_delay = 0;
  // two-pass statistics being written
  FilePtr logfile;
  // bitstream filters, in order
  std::vector<const AVBitStreamFilter*> bsf_names;
  std::vector<BsfPtr> bsf;
  // position of the output: seconds written through the encoder or copied
  double mux_pos = 0;
  // ticks added to the times of every packet of the stream on their way into an AVI, where the
  // stream's first packet would otherwise start before 0
  int64_t avi_lead = 0;
  // decoding timestamp of the last packet handed to the muxer, in the stream's time base
  int64_t last_mux_dts = AV_NOPTS_VALUE;
  // input for a time at or after the end of the window has arrived: the stream is complete
  bool window_ended = false;
  // the thread that encodes and writes the stream's pictures, when it has one of its own
  EncoderStage* stage = nullptr;
  // sound whose packets wait behind the picture (see SoundGate)
  bool sound_gated = false;
};

struct OutputFile {
  OutputFormatPtr ctx;
  std::vector<std::unique_ptr<TAVOutputStream>> streams;  // in stream order of the file
  Dictionary muxer_options;
};

struct InputFile {
  InputFormatPtr ctx;
  std::vector<CodecContextPtr> decoders;  // one per stream
  std::vector<const AVCodec*> forced;     // forced decoder per stream, or none
};

// The failure of a run whose time window or frame limits leave nothing to convert.
inline constexpr const char* kNothingInRange = "the chosen range holds nothing to convert";

// The latest start and the largest timestamp offset a request may give (microseconds, about
// 73,000 years): a few such times and a packet's time add up without overflowing.
inline constexpr int64_t kLatestTime = kInt64Max / 4;

// The highest frame rate an output may have.
inline constexpr int kMostPicturesPerSecond = 1000;

// Codecs whose time base counts fields: two ticks per frame.
inline int TicksPerFrame(AVCodecID id) {
  return id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_MPEG1VIDEO || id == AV_CODEC_ID_MPEG2VIDEO ? 2 : 1;
}

class Transcoder {
 public:
  Transcoder(TAVConverter& converter, WorkingParams& working);
  ~Transcoder();
  Transcoder(const Transcoder&) = delete;
  Transcoder& operator=(const Transcoder&) = delete;

  void ResolveFormats();
  // `raw_times`: read without the library's wrap-round correction of timestamps (the second
  // opening of a file whose first timestamp misled it; see media/TimestampWrap.h).
  void OpenInputFile(int index, bool raw_times = false);
  void OpenOutputFile(int index);
  // Setup, loop and end of the run. Errors propagate (the caller shows them); what the run opened
  // is released by the destructor.
  void Run();
  // What the run writes for each target, in the order they were opened: the caller puts it in the
  // targets' places or discards it once the outputs are closed (what is not taken is discarded).
  std::vector<PartialOutput> TakeOutputs() { return std::move(partials_); }

 private:
  // opening
  static int FindCodecId(const std::string& name, AVMediaType type, bool encoder);
  void ApplyWorkingParams();
  void InputHasStreams(bool& video, bool& audio, bool& subtitle) const;
  bool HasAttachedPicture() const;
  TAVOutputStream& NewStreamCommon(OutputFile& of, int output_index, AVMediaType type, bool copy,
                                   const std::string& codec_name, const TStringList& bsf_list);
  void NewVideoStream(OutputFile& of, int output_index);
  void NewAudioStream(OutputFile& of, int output_index);
  void NewSubtitleStream(OutputFile& of, int output_index);
  std::vector<const AVBitStreamFilter*> ParseBitstreamFilters(const TStringList& list);
  static void ChoosePixelFormat(AVCodecContext* enc, const AVCodec* codec);
  static void ChooseSampleFormat(AVCodecContext* enc, const AVCodec* codec);
  static void ChooseSampleRate(AVCodecContext* enc, const AVCodec* codec);
  static void ChooseChannelLayout(AVCodecContext* enc, const AVCodec* codec);

  // setup
  void Setup();
  void MapStreams();
  // The slots an input video stream's times go back by before decoding (TAVInputStream::slot_delay).
  int64_t SlotDelay(const TAVInputStream& ist) const;
  void PrepareStream(TAVOutputStream& ost);
  void ConfigureFilters(TAVInputStream& ist, TAVOutputStream& ost);
  void KeepFieldOrder(const TAVInputStream& ist, TAVOutputStream& ost);
  void OpenTwoPassLog(TAVOutputStream& ost, int position);
  void OpenEncoders();
  void OpenDecoders();
  void InitBitstreamFilters(TAVOutputStream& ost);
  int CopyChapters(int in_file, int out_file);

  // loop
  void Loop();
  // A packet read from an input, unpacked: timestamp offsets and breaks, then its dispatch.
  void TakePacket(int file, int ist_index, AVPacket* pkt);
  // The end of an input: the packets its unpackers still hold.
  void FlushUnpackers(int file);
  void EndOfRun();
  // Sound and picture ending together. The sound outputs wait behind the picture when the run
  // has both; the picture advancing lets their packets on.
  void SetUpSoundGate();
  void PictureAdvanced(const TAVOutputStream& ost);
  // The end of the run: the sound ends with the picture where the picture stopped early through
  // damage, or where a disc could not be read to its end; otherwise it goes on whole.
  void EndSound();
  // The end of the picture written (seconds of output), and whether any picture was written.
  double PictureEnd(bool& shown) const;
  // How far an input stream is known to go on (seconds of output), or a negative value.
  double StreamGoesOnTo(const TAVInputStream& ist) const;
  // Where reading a disc title ended (seconds of output) when the title could not be read to
  // its known length; a negative value when it was read whole (or is no disc, or the run was
  // stopped or limited).
  double DiscReadShort() const;
  // Says how much of a disc's title a finished run could not read (see TAVConverter::Shortfall).
  void ReportShortfall();
  void ReportStatistics(bool last);
  double MuxPosition(const TAVOutputStream& ost) const { return ost.mux_pos; }
  // Timestamp breaks in an input whose format allows them: a jump beyond the threshold, back in
  // time or out of the source's span makes the stream go on where it was; a jump that a later
  // packet undoes was damage and is undone.
  // False when the packet jumps ahead within the source's time: it is held until the stream's
  // next packet shows whether the jump is real (see ReleaseHeld).
  bool CorrectDiscontinuity(int file, TAVInputStream& ist, AVPacket* pkt);
  // Dispatches the packets held for a stream, given the stream's next packet (nullptr: the end).
  void ReleaseHeld(TAVInputStream& ist, int ist_index, const AVPacket* next);
  // What a run may write beyond the source's known length.
  int64_t LengthMargin() const;
  // The end of the output (microseconds): the window's end, and never much beyond the source's
  // length where it is known.
  int64_t WindowEnd() const;
  // Microseconds a timestamp may jump and still be a place in the source; a larger jump is
  // damage or a break, never a stretch of time to fill.
  int64_t JumpLimit() const;
  // Every output stream that tells how far the run is has what the window holds.
  bool WindowFilled(double recording_s) const;

  // dispatch
  int OutputPacket(TAVInputStream& ist, int ist_index, const AVPacket* pkt);
  // OutputPacket for a stream decoded on a thread of its own.
  int HandToDecoderStage(TAVInputStream& ist, int ist_index, const AVPacket* pkt);
  // The end of a decoded stream's input: the filter chain's last pictures, the last picture's
  // repeats and the encoders' held-back packets.
  void EndOfStream(TAVInputStream& ist, int ist_index);
  void DispatchFrame(TAVInputStream& ist, int ist_index, AVFrame* frame);
  void DispatchVideo(TAVInputStream& ist, int ist_index, AVFrame* frame);
  // Whether the stream's current picture (from pts to next_pts) lies before the start of the window
  // that the input could not seek to (temp_start_time_).
  bool BeforeWindow(const TAVInputStream& ist) const;
  void DispatchAudio(TAVInputStream& ist, int ist_index, AVFrame* frame);
  void DispatchCopy(TAVInputStream& ist, int ist_index, const AVPacket& pkt);
  void DrainFilters(TAVInputStream& ist, int ist_index);
  void DrainFiltersOnce(TAVInputStream& ist, int ist_index);
  void FlushEncoders(int ist_index);
  void DrainResampler(TAVOutputStream& ost);
  void ApplyVolume(AVFrame* frame) const;

  // output paths
  double GetSyncIpts(const TAVOutputStream& ost) const;
  void DoAudioOut(TAVOutputStream& ost, TAVInputStream& ist, AVFrame* frame);
  void EncodeFifo(TAVOutputStream& ost);
  // The reusable audio frame, with fresh buffers for `samples` samples in the encoder's format.
  AVFrame* EncoderAudioFrame(const AVCodecContext* enc, int samples);
  void DoVideoOut(TAVOutputStream& ost, TAVInputStream& ist, AVFrame* frame);
  // At the end of the input: repeats the last picture until the end of its input frame.
  void FillVideoToEnd(TAVOutputStream& ost, TAVInputStream& ist);
  // Encodes `nb_frames` copies of a picture, within the frame limit and the window.
  void EncodePicture(TAVOutputStream& ost, TAVInputStream& ist, AVFrame* picture, int64_t nb_frames);
  void DoSubtitleOut(TAVOutputStream& ost, TAVInputStream& ist, AVSubtitle& sub, int64_t pts);
  // Sends a frame (nullptr: end) to the encoder and writes every packet it delivers; returns the
  // size of the last packet.
  int Encode(TAVOutputStream& ost, AVFrame* frame);
  // Hands a picture or a block of sound to the stream's encoder: to its own thread when it has
  // one, else at once. A missing frame (no memory to reference it) fails the run.
  void SendFrame(TAVOutputStream& ost, FramePtr frame);
  // Tells the stream's encoder that the input has ended and writes what it held back.
  void EndEncoding(TAVOutputStream& ost);
  // Adds a packet to the sizes of the sound or the pictures written.
  void CountEncoded(bool video, int64_t size);
  // Encoders on threads of their own, one per stream that encodes pictures or sound with a
  // library encoder (none when the options ask for the serial engine).
  void StartEncoderStages();
  // Waits for every encoder thread to write what it was given (see EncoderStage::Finish).
  void FinishEncoderStages();
  // Video decoders on threads of their own, for the video streams that are decoded and not also
  // copied (none for the serial engine, and none where the packet loop needs a stream's decoded
  // time as each packet is read: inputs with timestamp breaks, several inputs, reading at the
  // native rate).
  void StartDecoderStages();
  // What filters, times and encodes the pictures a stream's decoder thread delivers.
  DecoderStage::TakeFn TakerFor(TAVInputStream& ist, int ist_index);
  // Handles the pictures the decoder threads have ready.
  void TakeReadyPictures();
  // Ends every decoder and encoder thread at once (the run failed).
  void AbortStages();
  void WriteFrame(TAVOutputStream& ost, AVPacket* pkt);
  // Hands a packet to the muxer; mux_mutex_ is held.
  void MuxLocked(TAVOutputStream& ost, AVPacket* pkt);
  void MuxReleased(std::vector<SoundGate::Waiting> released);
  void WriteThrough(TAVOutputStream& ost, size_t level, AVPacket* pkt);
  // Moves a packet whose decoding timestamp would go back to the least one the muxer takes.
  void KeepMonotonic(TAVOutputStream& ost, AVPacket* pkt);
  // Moves the packets of a stream that would start before 0 in an AVI up to start at 0.
  void StartAviAtZero(TAVOutputStream& ost, AVPacket* pkt);
  void FlushBitstreamFilters(TAVOutputStream& ost);
  void WriteStats(TAVOutputStream& ost);

  AVFormatContext* OutputContext(const TAVOutputStream& ost) const { return outputs_[ost.file_index].ctx.get(); }
  void Log(int level, const std::string& text);
  // The library's words for a failed call: the line it logged since the caller cleared the last
  // one, and the text of its error code.
  std::string LibraryReason(int code) const;

  TAVConverter& conv_;
  TAVConvertOptions& opt_;
  WorkingParams& wp_;

  const AVInputFormat* file_iformat_ = nullptr;
  const AVOutputFormat* file_oformat_ = nullptr;
  int64_t temp_start_time_ = 0;
  std::vector<InputFile> inputs_;
  std::vector<int64_t> input_ts_offset_;
  // Per input, the program its streams are taken from (-1: any stream; see media/Programs.h)
  std::vector<int> programs_;
  // The last break taken in each input: the offset before it and the time it made count again.
  struct TimestampBreak {
    int64_t offset_before = kNoPts;
    int64_t reused = 0;
  };
  std::vector<TimestampBreak> breaks_;
  // The length of a single input when it is known (microseconds; 0: unknown), where its
  // timestamps start once offset, and the time that restarting timestamps made count again.
  int64_t length_us_ = 0;
  bool length_from_owner_ = false;  // the owner gave that length (a disc title's information files)
  int64_t span_start_us_ = 0;
  int64_t reused_us_ = 0;
  // Per input stream, the packets held back by CorrectDiscontinuity: one, and the further frames
  // a parser cut out of the same data
  std::vector<std::vector<PacketPtr>> held_;
  std::vector<OutputFile> outputs_;
  std::vector<PartialOutput> partials_;
  std::vector<const AVCodec*> output_codecs_;  // one slot per created output stream

  std::vector<TAVInputFile> file_table_;
  std::vector<TAVInputStream> ist_table_;
  std::vector<TAVOutputStream*> ost_table_;
  bool only_subtitles_ = false;  // the outputs carry subtitles and nothing else
  // The display aspect of turned pictures fitted inside a disc target's fixed size (0: none)
  double boxed_aspect_ = 0;

  PacketPtr pkt_;
  FramePtr frame_;
  FramePtr filtered_;
  FramePtr audio_frame_;
  std::vector<uint8_t> subtitle_out_;

  // Held while a packet is handed to a muxer or an output's size is read: the encoder threads
  // write the same files as the run's thread.
  std::mutex mux_mutex_;
  // Sound packets waiting for the picture; used under mux_mutex_.
  SoundGate sound_gate_;
  // Converted audio on its way to the FIFO.
  struct AudioScratch {
    uint8_t** data = nullptr;
    int capacity = 0;
    int format = -1;
    int channels = 0;
    ~AudioScratch();
    uint8_t** Reserve(int samples, int channels, AVSampleFormat format);
  } audio_scratch_;

  // Last, so that the decoder and encoder threads end before anything they use is released.
  std::vector<std::unique_ptr<EncoderStage>> stages_;
  std::vector<std::unique_ptr<DecoderStage>> decoder_stages_;
};

}  // namespace tidefin

/*
 * Wraps the media libraries' objects in unique_ptr types whose deleters call each object's
 * matching free function. It also provides a move-only owner of an option dictionary and a helper
 * that turns an error code into text. Input contexts are closed with avformat_close_input, and any
 * custom I/O they used is then passed to ReleaseStreamIO. Output contexts close their own file I/O
 * before the context is freed. The frame and packet makers wrap a fresh allocation, which is null
 * when allocation fails.
 */
#pragma once
// Owning pointers for the media libraries' objects.
#include <cstdio>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace tidefin {

void ReleaseStreamIO(AVIOContext* pb);  // media/StreamRegistry.h
struct InputFormatDeleter {
  void operator()(AVFormatContext* c) const {
    // pb is read before closing because avformat_close_input frees the context and nulls c, and
    // with AVFMT_FLAG_CUSTOM_IO the library does not free pb itself.
    AVIOContext* custom = (c->flags & AVFMT_FLAG_CUSTOM_IO) ? c->pb : nullptr;
    avformat_close_input(&c);
    ReleaseStreamIO(custom);  // the I/O of a "stream:" input; other custom I/O is left alone
  }
};
struct OutputFormatDeleter {
  void operator()(AVFormatContext* c) const {
    // Formats flagged AVFMT_NOFILE never had pb opened by avio_open, so only file-backed outputs
    // are closed here; avio_closep also nulls pb before the context is freed.
    if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct AudioFifoDeleter {
  // av_audio_fifo_free takes the pointer itself, unlike the other deleters, which pass its
  // address.
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
struct FilterGraphDeleter {
  void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct BsfDeleter {
  void operator()(AVBSFContext* b) const { av_bsf_free(&b); }
};
struct DictDeleter {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct AvFreeDeleter {
  void operator()(void* p) const { av_free(p); }
};

using InputFormatPtr = std::unique_ptr<AVFormatContext, InputFormatDeleter>;
using OutputFormatPtr = std::unique_ptr<AVFormatContext, OutputFormatDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfDeleter>;
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

inline FramePtr MakeFrame() { return FramePtr(av_frame_alloc()); }
inline PacketPtr MakePacket() { return PacketPtr(av_packet_alloc()); }

// An owned dictionary that hands its raw pointer to the calls that fill or consume it.
class Dictionary {
 public:
  Dictionary() = default;
  ~Dictionary() { av_dict_free(&d_); }
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  // The source is left holding nullptr, so its destructor frees nothing that this object now owns.
  Dictionary(Dictionary&& o) noexcept : d_(o.d_) { o.d_ = nullptr; }
  Dictionary& operator=(Dictionary&& o) noexcept {
    // Self-move is skipped; otherwise the dictionary would be freed and then adopted as a dangling
    // pointer.
    if (this != &o) {
      av_dict_free(&d_);
      d_ = o.d_;
      o.d_ = nullptr;
    }
    return *this;
  }
  // Adopts an existing dictionary, which this object then frees.
  explicit Dictionary(AVDictionary* d) : d_(d) {}
  // For calls that create or replace the dictionary through a pointer to pointer, such as open
  // calls that leave their unused options in it.
  AVDictionary** out() { return &d_; }
  AVDictionary* get() const { return d_; }
  // With flags 0, key and value are copied and an existing entry of that key is overwritten.
  void Set(const char* key, const char* value) { av_dict_set(&d_, key, value, 0); }

 private:
  AVDictionary* d_ = nullptr;
};

// The libraries' error text for a code.
inline std::string AvErrorText(int code) {
  // AV_ERROR_MAX_STRING_SIZE bounds the message, and the zero fill keeps the buffer terminated.
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

}  // namespace tidefin

#include "media/StreamRegistry.h"

#include <charconv>
#include <cstring>
#include <exception>
#include <map>
#include <set>

#include <fmt/format.h>

#include "media/CaptureInputs.h"
#include "media/LocalFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace tidefin {

namespace {

constexpr std::string_view kPrefix = "stream:";
constexpr int kIoBufferSize = 32768;

struct Registry {
  std::mutex lock;
  std::map<int, std::weak_ptr<TByteStream>> streams;
  int next_id = 1;
  // I/O contexts handed out by OpenMediaInput and not yet released.
  std::set<AVIOContext*> contexts;
};

Registry& TheRegistry() {
  static Registry r;
  return r;
}

// What an open I/O context holds: its own reference, so that the object stays alive while the
// input reads it.
struct IoOpaque {
  std::shared_ptr<TByteStream> stream;
  std::string url;
};

void LogFailure(const IoOpaque& io, const char* what, const std::exception& e) {
  av_log(nullptr, AV_LOG_ERROR, "%s: %s failed: %s\n", io.url.c_str(), what, e.what());
}

int ReadPacket(void* opaque, uint8_t* buf, int size) {
  auto& io = *static_cast<IoOpaque*>(opaque);
  try {
    std::lock_guard<std::mutex> guard(io.stream->IoLock());
    const int32_t n = io.stream->Read(buf, size);
    if (n < 0) return AVERROR(EIO);
    return n == 0 ? AVERROR_EOF : n;
  } catch (const std::exception& e) {
    LogFailure(io, "read", e);
    return AVERROR(EIO);
  }
}

int64_t SeekStream(void* opaque, int64_t offset, int whence) {
  auto& io = *static_cast<IoOpaque*>(opaque);
  try {
    std::lock_guard<std::mutex> guard(io.stream->IoLock());
    if (whence & AVSEEK_SIZE) return io.stream->Size();
    int64_t result = -1;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: result = io.stream->Seek(offset, TByteStream::soBeginning); break;
      case SEEK_CUR: result = io.stream->Seek(offset, TByteStream::soCurrent); break;
      case SEEK_END: result = io.stream->Seek(offset, TByteStream::soEnd); break;
      default: return AVERROR(EINVAL);
    }
    return result < 0 ? AVERROR(ESPIPE) : result;
  } catch (const std::exception& e) {
    LogFailure(io, "seek", e);
    return AVERROR(EIO);
  }
}

// An I/O context over a live stream, or nullptr with *err set.
AVIOContext* MakeStreamIO(const std::string& name, int* err) {
  if (!StreamIdFromUrl(name)) {
    av_log(nullptr, AV_LOG_ERROR, "%s is no stream name (stream:<number>)\n", name.c_str());
    *err = AVERROR(EINVAL);
    return nullptr;
  }
  std::shared_ptr<TByteStream> stream = StreamFromUrl(name);
  if (!stream) {
    av_log(nullptr, AV_LOG_ERROR, "%s names no live stream object\n", name.c_str());
    *err = AVERROR(ENOENT);
    return nullptr;
  }
  try {
    // The library takes a new input to start at its beginning, wherever an earlier reader left it.
    std::lock_guard<std::mutex> guard(stream->IoLock());
    stream->Seek(0, TByteStream::soBeginning);
  } catch (const std::exception& e) {
    av_log(nullptr, AV_LOG_ERROR, "%s: seek failed: %s\n", name.c_str(), e.what());
    *err = AVERROR(EIO);
    return nullptr;
  }
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (!buffer) {
    *err = AVERROR(ENOMEM);
    return nullptr;
  }
  auto opaque = std::make_unique<IoOpaque>(IoOpaque{std::move(stream), name});
  AVIOContext* pb = avio_alloc_context(buffer, kIoBufferSize, 0, opaque.get(), &ReadPacket, nullptr, &SeekStream);
  if (!pb) {
    av_free(buffer);
    *err = AVERROR(ENOMEM);
    return nullptr;
  }
  opaque.release();  // owned by the context from here on; ReleaseStreamIO frees it
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.contexts.insert(pb);
  return pb;
}

// avformat_open_input with the protocol restriction among the open options.
int OpenRestricted(AVFormatContext** ps, const std::string& url, const AVInputFormat* fmt, AVDictionary** options) {
  AVDictionary* own = nullptr;
  AVDictionary** opts = options ? options : &own;
  RestrictToLocalFiles(opts);
  const int ret = avformat_open_input(ps, url.c_str(), fmt, opts);
  av_dict_free(&own);
  return ret;
}

// Whether an input format reads something other than a file under its name: our capture inputs
// (a device or a picture number) and the library's capture devices (a device name).
bool NamesNoFile(const AVInputFormat* fmt) {
  if (!fmt) return false;
  if (FindCaptureFormat(fmt->name) == fmt) return true;
  if (!(fmt->flags & AVFMT_NOFILE) || !fmt->priv_class) return false;
  const AVClassCategory c = fmt->priv_class->category;
  return c == AV_CLASS_CATEGORY_DEVICE_VIDEO_INPUT || c == AV_CLASS_CATEGORY_DEVICE_AUDIO_INPUT ||
         c == AV_CLASS_CATEGORY_DEVICE_INPUT;
}

// Opens a name that is not a stream name: a local file, or what a capture input names.
int OpenNamedInput(AVFormatContext** ps, const std::string& name, const AVInputFormat* fmt, AVDictionary** options) {
  // The library's filter-graph input would run the name as a graph of any filters.
  if (fmt && std::string_view(fmt->name) == "lavfi") {
    av_log(nullptr, AV_LOG_ERROR, "The input format lavfi runs its name as a filter graph and is not taken\n");
    avformat_free_context(*ps);
    *ps = nullptr;
    return AVERROR(EPERM);
  }
  return OpenRestricted(ps, NamesNoFile(fmt) ? name : LocalFileUrl(name), fmt, options);
}

}  // namespace

int32_t TByteStream::Write(const void*, int32_t) { return -1; }

int RegisterStream(const std::shared_ptr<TByteStream>& stream) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  // Entries whose objects are gone are dropped on the way.
  for (auto it = r.streams.begin(); it != r.streams.end();)
    it = it->second.expired() ? r.streams.erase(it) : std::next(it);
  const int id = r.next_id++;
  r.streams[id] = stream;
  return id;
}

void UnregisterStream(int id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.streams.erase(id);
}

std::shared_ptr<TByteStream> FindStream(int id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  const auto it = r.streams.find(id);
  return it == r.streams.end() ? nullptr : it->second.lock();
}

std::string StreamUrl(int id) { return fmt::format("stream:{}", id); }

bool IsStreamUrl(std::string_view name) { return name.substr(0, kPrefix.size()) == kPrefix; }

std::optional<int> StreamIdFromUrl(std::string_view name) {
  if (!IsStreamUrl(name)) return std::nullopt;
  std::string_view rest = name.substr(kPrefix.size());
  const size_t dot = rest.rfind('.');
  if (dot != std::string_view::npos) rest = rest.substr(0, dot);
  if (rest.empty()) return std::nullopt;
  int id = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return id;
}

std::shared_ptr<TByteStream> StreamFromUrl(std::string_view name) {
  const std::optional<int> id = StreamIdFromUrl(name);
  return id ? FindStream(*id) : nullptr;
}

int OpenMediaInput(AVFormatContext** ps, const std::string& name, const AVInputFormat* fmt, AVDictionary** options) {
  if (!IsStreamUrl(name)) return OpenNamedInput(ps, name, fmt, options);
  int err = 0;
  AVIOContext* pb = MakeStreamIO(name, &err);
  if (!pb) {
    avformat_free_context(*ps);
    *ps = nullptr;
    return err;
  }
  if (!*ps) *ps = avformat_alloc_context();
  if (!*ps) {
    ReleaseStreamIO(pb);
    return AVERROR(ENOMEM);
  }
  (*ps)->pb = pb;
  (*ps)->flags |= AVFMT_FLAG_CUSTOM_IO;
  // What the demuxer opens by itself beside the stream is local too.
  const int ret = OpenRestricted(ps, name, fmt, options);
  // A failed open frees the format context but leaves custom I/O to its maker.
  if (ret < 0) ReleaseStreamIO(pb);
  return ret;
}

void ApplyStreamDetails(AVFormatContext* ic, const std::string& name) {
  if (!ic || !IsStreamUrl(name)) return;
  const std::shared_ptr<TByteStream> stream = StreamFromUrl(name);
  if (!stream) return;
  const std::vector<uint32_t> palette = stream->SubtitlePalette();
  if (palette.size() != 16) return;

  // The subtitle decoder reads its colour table from the stream's extra data, written as a
  // VobSub index writes it.
  std::string text = "palette:";
  for (size_t i = 0; i < palette.size(); ++i) text += fmt::format("{} {:06x}", i == 0 ? "" : ",", palette[i] & 0xffffff);
  text += "\n";
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    AVCodecParameters* par = ic->streams[i]->codecpar;
    if (par->codec_id != AV_CODEC_ID_DVD_SUBTITLE || par->extradata_size > 0) continue;
    auto* data = static_cast<uint8_t*>(av_mallocz(text.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!data) continue;
    std::memcpy(data, text.data(), text.size());
    par->extradata = data;
    par->extradata_size = static_cast<int>(text.size());
  }
}

void ReleaseStreamIO(AVIOContext* pb) {
  if (!pb) return;
  {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.contexts.erase(pb) == 0) return;
  }
  std::unique_ptr<IoOpaque> opaque(static_cast<IoOpaque*>(pb->opaque));
  av_freep(&pb->buffer);
  avio_context_free(&pb);
}

}  // namespace tidefin

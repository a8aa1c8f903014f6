/*
 * Implements two live input formats that the media libraries open by name through
 * FindCaptureFormat. "wavcap" records PCM from the PulseAudio default source on a background
 * thread. "bmpcap" copies the pixels of a registered in-process picture into each packet. For each
 * format, read_header checks the private options the library set by name, creates one stream with
 * a microsecond time base and prepares its source; read_packet blocks until data is due and stamps
 * it with the clock; read_close tears down. The single recording lives in g_wave under
 * g_wave_mutex and is matched to its context by serial number, while pictures are found through a
 * weak-reference registry keyed by increasing numbers.
 */
#include "media/CaptureInputs.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
}

// The reader functions of an input format are fields of AVInputFormat in this generation of the
// library (later ones moved them into an internal structure).
static_assert(LIBAVFORMAT_VERSION_MAJOR == 59, "the capture inputs fill in AVInputFormat as libavformat 59 lays it out");

namespace tidefin {

namespace {

using namespace std::chrono_literals;

// Packet times are av_gettime microseconds, so this is the time base of both live streams.
constexpr AVRational kMicroseconds{1, 1000000};
// Record rounds this down to whole sample frames: with 2 channels (4-byte frames) it stays 4096,
// with 6 channels (12-byte frames) it becomes 4092.
constexpr int kCaptureBlock = 4096;  // bytes the sound thread collects at a time

// Lets the blocking waits below give up, with AVERROR_EXIT, when the opener's interrupt callback
// asks.
bool Interrupted(AVFormatContext* s) {
  return s->interrupt_callback.callback && s->interrupt_callback.callback(s->interrupt_callback.opaque);
}

void SetLiveTimeBase(AVStream* st) {
  st->time_base = kMicroseconds;
  // A 64-bit wrap width stops the library from treating large clock values as wrapped timestamps.
  st->pts_wrap_bits = 64;  // wall-clock microseconds never wrap
}

// ---------------------------------------------------------------------------------------------
// "wavcap"

struct PaSimpleFree {
  void operator()(pa_simple* p) const { pa_simple_free(p); }
};

// One recording: a thread reads blocks from the sound server and collects them until the reader
// takes them.
class WaveCapture {
 public:
  // Takes ownership of an open record connection and starts the thread at once; capturing_ stays
  // true until that thread ends.
  WaveCapture(std::unique_ptr<pa_simple, PaSimpleFree> pa, int sample_rate, int channels, int64_t serial)
      : pa_(std::move(pa)), sample_rate_(sample_rate), channels_(channels), serial_(serial) {
    thread_ = std::thread([this] { Record(); });
  }
  // stop_ is checked only between reads, so the join waits for the read in progress to return.
  ~WaveCapture() {
    stop_ = true;
    thread_.join();
  }
  int64_t Serial() const { return serial_; }

  // Waits in 10 ms steps so an interrupt is noticed even while no block arrives, then hands out
  // everything collected so far as one packet and empties the buffer.
  int TakePacket(AVFormatContext* s, AVPacket* pkt) {
    std::unique_lock lock(mutex_);
    while (collected_.empty() && capturing_) {
      if (Interrupted(s)) return AVERROR_EXIT;
      wake_.wait_for(lock, 10ms);
    }
    // After the recording has ended, what was collected comes out once, then the end.
    if (collected_.empty()) return AVERROR_EOF;
    const int size = static_cast<int>(collected_.size());
    if (const int ret = av_new_packet(pkt, size); ret < 0) return ret;
    std::memcpy(pkt->data, collected_.data(), collected_.size());
    collected_.clear();
    // Stamped with the time its first sample was heard.
    const int64_t bytes_per_second = int64_t{sample_rate_} * channels_ * 2;
    // The packet's byte length is turned into a duration and subtracted from now: at 48000 Hz
    // stereo, 192000 bytes per second, a 4096-byte packet starts 21333 µs before now.
    pkt->pts = pkt->dts = av_gettime() - int64_t{size} * 1000000 / bytes_per_second;
    pkt->stream_index = 0;
    // Every PCM packet can be decoded on its own.
    pkt->flags |= AV_PKT_FLAG_KEY;
    return 0;
  }

 private:
  void Record() {
    // Bytes in one sample frame of 16-bit samples.
    const int frame = channels_ * 2;
    // std::max keeps the block at least one frame long when a frame is larger than kCaptureBlock.
    std::vector<uint8_t> block(static_cast<size_t>(std::max(frame, kCaptureBlock / frame * frame)));
    while (!stop_) {
      int error = 0;
      // pa_simple_read blocks until the whole block is filled.
      if (pa_simple_read(pa_.get(), block.data(), block.size(), &error) < 0) {
        // A failed read clears capturing_ under the lock and wakes the reader, which drains what
        // was collected and then reports end of file.
        av_log(nullptr, AV_LOG_WARNING, "wave capture ended: %s\n", pa_strerror(error));
        std::lock_guard lock(mutex_);
        capturing_ = false;
        wake_.notify_all();
        return;
      }
      std::lock_guard lock(mutex_);
      collected_.insert(collected_.end(), block.begin(), block.end());
      wake_.notify_all();
    }
    // Reached after the destructor sets stop_; clearing capturing_ lets a waiting TakePacket
    // finish.
    std::lock_guard lock(mutex_);
    capturing_ = false;
  }

  std::unique_ptr<pa_simple, PaSimpleFree> pa_;
  const int sample_rate_;
  const int channels_;
  const int64_t serial_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<uint8_t> collected_;
  // Guarded by mutex_; once false, TakePacket returns AVERROR_EOF as soon as collected_ is empty.
  bool capturing_ = true;
  std::thread thread_;
};

// The one recording of the process.
std::mutex g_wave_mutex;
// Set while a recording runs; WaveReadHeader refuses another open until it is cleared.
std::unique_ptr<WaveCapture> g_wave;
// Only increases, so a context whose recording was replaced never matches a newer one.
int64_t g_wave_serial = 0;

// A format context's private data (allocated and zeroed by the library; options set by name).
struct WaveContext {
  // The AVClass pointer must come first so the option system finds kWaveOptions when the library
  // sets options by name.
  const AVClass* cls;
  int sample_rate;
  int channels;
  // Set by WaveReadHeader to the serial of the recording this context started.
  int64_t serial;
};

// Defaults of 0 make WaveReadHeader refuse a context opened without both options; the all-null
// entry ends the table.
const AVOption kWaveOptions[] = {
    {"sample_rate", "sample rate", offsetof(WaveContext, sample_rate), AV_OPT_TYPE_INT, {.i64 = 0}, 0, INT_MAX,
     AV_OPT_FLAG_DECODING_PARAM, nullptr},
    {"channels", "number of channels", offsetof(WaveContext, channels), AV_OPT_TYPE_INT, {.i64 = 0}, 0, INT_MAX,
     AV_OPT_FLAG_DECODING_PARAM, nullptr},
    {nullptr, nullptr, 0, AV_OPT_TYPE_INT, {.i64 = 0}, 0, 0, 0, nullptr},
};

// Builds a device-input class so the private options can be set by name when the input is opened.
AVClass MakeClass(const char* name, const AVOption* options) {
  AVClass c{};
  c.class_name = name;
  c.item_name = av_default_item_name;
  c.option = options;
  c.version = LIBAVUTIL_VERSION_INT;
  c.category = AV_CLASS_CATEGORY_DEVICE_INPUT;
  return c;
}

const AVClass kWaveClass = MakeClass("wavcap", kWaveOptions);

// Checks the options, refuses a second recording, builds a stream matching the raw PCM the thread
// delivers, validates the spec with PulseAudio, opens the default source and publishes the
// recording under a new serial.
int WaveReadHeader(AVFormatContext* s) {
  auto* c = static_cast<WaveContext*>(s->priv_data);
  if (c->sample_rate <= 0 || c->channels <= 0) return -1;
  // The lock is held until return, so two opens cannot both pass the check and start recordings.
  std::lock_guard lock(g_wave_mutex);
  if (g_wave) {
    av_log(s, AV_LOG_ERROR, "wave capture error:%s\n", "another recording is running; one sound input records at a time");
    return AVERROR(EIO);
  }
  AVStream* st = avformat_new_stream(s, nullptr);
  if (!st) return AVERROR(ENOMEM);
  AVCodecParameters* par = st->codecpar;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = AV_CODEC_ID_PCM_S16LE;
  par->sample_rate = c->sample_rate;
  av_channel_layout_default(&par->ch_layout, c->channels);
  par->bits_per_coded_sample = 16;
  par->block_align = c->channels * 2;
  // For example, 48000 Hz stereo gives block_align 4 and a bit rate of 1536000.
  par->bit_rate = int64_t{c->sample_rate} * par->block_align * 8;
  SetLiveTimeBase(st);

  pa_sample_spec sample_format{};
  sample_format.format = PA_SAMPLE_S16LE;
  sample_format.rate = static_cast<uint32_t>(c->sample_rate);
  // Clamped before narrowing to uint8_t; the channel test below still refuses counts above 255.
  sample_format.channels = static_cast<uint8_t>(std::min(c->channels, 255));
  if (!pa_sample_spec_valid(&sample_format) || c->channels > 255) {
    av_log(s, AV_LOG_ERROR, "wave capture error:%d Hz with %d channels cannot be recorded\n", c->sample_rate,
           c->channels);
    return AVERROR(EIO);
  }
  pa_buffer_attr attr{};
  // -1 lets the server pick these sizes; fragsize asks for reads in pieces of about kCaptureBlock
  // bytes.
  attr.maxlength = attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = kCaptureBlock;
  int error = 0;
  std::unique_ptr<pa_simple, PaSimpleFree> pa(
      pa_simple_new(nullptr, "Tidefin", PA_STREAM_RECORD, nullptr, "wavcap", &sample_format, nullptr, &attr, &error));
  if (!pa) {
    av_log(s, AV_LOG_ERROR, "wave capture error:%.128s\n", pa_strerror(error));
    return AVERROR(EIO);
  }
  // The serial is taken only after every failure path, so a failed open leaves no recording and no
  // serial used.
  c->serial = ++g_wave_serial;
  g_wave = std::make_unique<WaveCapture>(std::move(pa), c->sample_rate, c->channels, c->serial);
  return 0;
}

int WaveReadPacket(AVFormatContext* s, AVPacket* pkt) {
  auto* c = static_cast<WaveContext*>(s->priv_data);
  WaveCapture* capture = nullptr;
  {
    std::lock_guard lock(g_wave_mutex);
    // The recording is looked up under g_wave_mutex, but TakePacket blocks without that lock held,
    // so other opens and closes are not held up meanwhile.
    if (g_wave && g_wave->Serial() == c->serial) capture = g_wave.get();
  }
  // Only this context's close ends its recording, and it runs on the reading thread.
  return capture ? capture->TakePacket(s, pkt) : AVERROR_EOF;
}

// Moves the matching recording out under the lock, so its destructor, which joins the thread, runs
// after the lock is released.
int WaveReadClose(AVFormatContext* s) {
  auto* c = static_cast<WaveContext*>(s->priv_data);
  std::unique_ptr<WaveCapture> ended;
  {
    std::lock_guard lock(g_wave_mutex);
    if (g_wave && g_wave->Serial() == c->serial) ended = std::move(g_wave);
  }
  return 0;  // `ended` stops the recording thread and frees the connection
}

// ---------------------------------------------------------------------------------------------
// "bmpcap"

std::mutex g_bitmaps_mutex;
// Weak references: a picture stays reachable only while its owner holds it.
std::map<int, std::weak_ptr<TBitmapSource>> g_bitmaps;
int g_last_bitmap_id = 0;
// Reading one picture never overlaps another read.
std::mutex g_bitmap_read_mutex;

// nullptr both for an unknown number and for a picture whose owner has released it.
std::shared_ptr<TBitmapSource> FindBitmap(int id) {
  std::lock_guard lock(g_bitmaps_mutex);
  const auto it = g_bitmaps.find(id);
  return it == g_bitmaps.end() ? nullptr : it->second.lock();
}

struct BitmapContext {
  const AVClass* cls;
  AVRational framerate;
  int id;
  // Bytes per picture, Width × Height × BitCount / 8, fixed when the input is opened.
  int64_t size;
  int64_t next_due;  // monotonic microseconds of the next picture when paced
};

// The default of 0 leaves reading unpaced.
const AVOption kBitmapOptions[] = {
    {"framerate", "pictures per second (0: as fast as they are read)", offsetof(BitmapContext, framerate),
     AV_OPT_TYPE_RATIONAL, {.dbl = 0}, 0, INT_MAX, AV_OPT_FLAG_DECODING_PARAM, nullptr},
    {nullptr, nullptr, 0, AV_OPT_TYPE_INT, {.i64 = 0}, 0, 0, 0, nullptr},
};

const AVClass kBitmapClass = MakeClass("bmpcap", kBitmapOptions);

// The name must be a whole decimal number: "12" finds picture 12, while "12x" or an empty name
// fails to parse and is refused as naming no picture.
int BitmapReadHeader(AVFormatContext* s) {
  auto* c = static_cast<BitmapContext*>(s->priv_data);
  const std::string_view name = s->url ? s->url : "";
  int id = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
  const std::shared_ptr<TBitmapSource> bitmap =
      ec == std::errc() && end == name.data() + name.size() ? FindBitmap(id) : nullptr;
  if (!bitmap) {
    av_log(s, AV_LOG_ERROR, "bitmap capture error:\"%s\" names no picture of this program\n", s->url ? s->url : "");
    return AVERROR(ENOENT);
  }
  const int bits = bitmap->BitCount();
  // Only 24- and 32-bit pictures with positive size and plain pixels are taken; the pixel format
  // follows the bit count.
  if (!bitmap->PlainPixels() || (bits != 24 && bits != 32) || bitmap->Width() <= 0 || bitmap->Height() <= 0) {
    av_log(s, AV_LOG_ERROR, "bitmap capture error:the picture's pixels cannot be read as plain memory\n");
    return -4;
  }
  AVStream* st = avformat_new_stream(s, nullptr);
  if (!st) return AVERROR(ENOMEM);
  AVCodecParameters* par = st->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_RAWVIDEO;
  par->format = bits == 32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24;
  par->bits_per_coded_sample = bits;
  par->width = bitmap->Width();
  par->height = bitmap->Height();
  SetLiveTimeBase(st);
  // The frame rate is declared only when both parts are positive; timestamps come from the clock
  // either way.
  if (c->framerate.num > 0 && c->framerate.den > 0) st->avg_frame_rate = st->r_frame_rate = c->framerate;
  c->id = id;
  // For example, 640 × 480 at 32 bits gives 1228800 bytes.
  c->size = int64_t{bitmap->Width()} * bitmap->Height() * (bits / 8);
  c->next_due = 0;
  return 0;
}

// The picture is looked up again for every packet, so an owner that drops it ends the input at the
// next read.
int BitmapReadPacket(AVFormatContext* s, AVPacket* pkt) {
  auto* c = static_cast<BitmapContext*>(s->priv_data);
  const std::shared_ptr<TBitmapSource> bitmap = FindBitmap(c->id);
  if (!bitmap) return AVERROR_EOF;  // its owner let it go
  if (c->framerate.num > 0 && c->framerate.den > 0) {
    // Microseconds per picture: at 25/1 this is 1000000 × 1 / 25 = 40000.
    const int64_t frame = av_rescale(1000000, c->framerate.den, c->framerate.num);
    int64_t now = av_gettime_relative();
    while (c->next_due > now) {
      if (Interrupted(s)) return AVERROR_EXIT;
      // Sleeps at most 10 ms at a time so the interrupt callback keeps being polled.
      av_usleep(static_cast<unsigned>(std::min<int64_t>(c->next_due - now, 10000)));
      now = av_gettime_relative();
    }
    // Taking the later of now and the due time makes a late read schedule the next one a full
    // frame from now, with no burst to catch up.
    c->next_due = std::max(now, c->next_due) + frame;
  }
  if (av_new_packet(pkt, static_cast<int>(c->size)) < 0) return AVERROR(EIO);
  {
    std::lock_guard lock(g_bitmap_read_mutex);
    // Serialises copies across every bmpcap input; TBitmap::CopyPixels also takes the picture's
    // own lock against Paint.
    bitmap->CopyPixels(pkt->data, static_cast<size_t>(c->size));
  }
  // Unlike the sound input, stamped with the time of the copy.
  pkt->pts = pkt->dts = av_gettime();
  pkt->stream_index = 0;
  pkt->flags |= AV_PKT_FLAG_KEY;
  return pkt->size;
}

// Nothing to free: the picture is owned elsewhere and the context keeps only its number.
int BitmapReadClose(AVFormatContext*) { return 0; }

// Fills the demuxer fields that libavformat 59 reads; AVFMT_NOFILE keeps the library from opening
// the name as a file.
AVInputFormat MakeFormat(const char* name, const char* long_name, const AVClass* cls, int priv_size,
                         int (*read_header)(AVFormatContext*), int (*read_packet)(AVFormatContext*, AVPacket*),
                         int (*read_close)(AVFormatContext*)) {
  AVInputFormat f{};
  f.name = name;
  f.long_name = long_name;
  f.flags = AVFMT_NOFILE;
  f.priv_class = cls;
  f.priv_data_size = priv_size;
  f.read_header = read_header;
  f.read_packet = read_packet;
  f.read_close = read_close;
  return f;
}

const AVInputFormat kWaveFormat = MakeFormat("wavcap", "sound from the default input", &kWaveClass,
                                             sizeof(WaveContext), WaveReadHeader, WaveReadPacket, WaveReadClose);
const AVInputFormat kBitmapFormat = MakeFormat("bmpcap", "pictures of this program", &kBitmapClass,
                                               sizeof(BitmapContext), BitmapReadHeader, BitmapReadPacket,
                                               BitmapReadClose);

}  // namespace

// Negative sizes become 0, and bit counts below 8 give zero bytes per pixel, so the buffer can be
// empty; bit_count_ keeps the value as given.
TBitmap::TBitmap(int width, int height, int bit_count)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      bit_count_(bit_count),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * static_cast<size_t>(std::max(0, bit_count) / 8)) {}

void TBitmap::CopyPixels(uint8_t* out, size_t size) {
  std::lock_guard lock(mutex_);
  // Copies at most the buffer's size, so a larger request leaves the rest of out untouched.
  std::memcpy(out, pixels_.data(), std::min(size, pixels_.size()));
}

int RegisterBitmap(const std::shared_ptr<TBitmapSource>& bitmap) {
  std::lock_guard lock(g_bitmaps_mutex);
  // Forget the numbers of pictures that are gone.
  for (auto it = g_bitmaps.begin(); it != g_bitmaps.end();) it = it->second.expired() ? g_bitmaps.erase(it) : ++it;
  const int id = ++g_last_bitmap_id;
  g_bitmaps[id] = bitmap;
  return id;
}

void UnregisterBitmap(int id) {
  std::lock_guard lock(g_bitmaps_mutex);
  // Readers that already hold the picture keep it; their next packet read finds no entry and ends
  // the input.
  g_bitmaps.erase(id);
}

// Returns the formats' own objects, so a caller can compare an AVInputFormat pointer by address to
// recognise them.
const AVInputFormat* FindCaptureFormat(std::string_view name) {
  if (name == kWaveFormat.name) return &kWaveFormat;
  if (name == kBitmapFormat.name) return &kBitmapFormat;
  return nullptr;
}

}  // namespace tidefin

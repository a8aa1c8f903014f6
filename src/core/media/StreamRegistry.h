#pragma once
// Byte streams of this process that the media libraries open by name: "stream:<id>", with an
// optional extension after the number ("stream:12.vob"). A stream is registered by its owner and
// stays reachable under its id while the owner keeps it alive; the registry only holds a weak
// reference. An input opened on such a name holds its own reference until it is closed, so the
// object never disappears under a reader, and closing the input never ends the owner's object.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct AVFormatContext;
struct AVInputFormat;
struct AVDictionary;
struct AVIOContext;

namespace tidefin {

// A read-only (unless overridden) seekable byte source.
class TByteStream {
 public:
  enum Origin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

  virtual ~TByteStream() = default;
  // Bytes delivered into buffer, fewer than count only at the end, 0 after it.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Bytes written; the base writes nothing and returns -1.
  virtual int32_t Write(const void* buffer, int32_t count);
  // The new position, or -1 when the seek is not possible.
  virtual int64_t Seek(int64_t offset, Origin origin) = 0;
  virtual int64_t Size() = 0;
  // How long the content plays, in seconds, when the stream knows it better than a reader can
  // guess from the bytes (a disc title's tables); 0 when it does not.
  virtual double PlayingSeconds() const { return 0; }
  // Places where play can start (a disc title's chapters): the time from the start of the content
  // in seconds and the byte position, in rising order. Empty when the stream has none to tell.
  struct TimeMark {
    double seconds = 0;
    int64_t offset = 0;
  };
  virtual std::vector<TimeMark> TimeMarks() const { return {}; }
  // The 16 colours (0xRRGGBB) the content's DVD subtitle pictures index, when the stream knows
  // them from outside the content (a disc's tables); empty otherwise.
  virtual std::vector<uint32_t> SubtitlePalette() const { return {}; }
  // The local files the stream's bytes come from (a disc's files, an image), so that nothing
  // written while the stream is read lands on them; empty when it reads none.
  virtual std::vector<std::string> SourceFiles() const { return {}; }

  // Held by an input while it calls Read/Seek/Size, so that two inputs on the same object never
  // run into each other.
  std::mutex& IoLock() { return io_lock_; }

 private:
  std::mutex io_lock_;
};

// Registers a stream and returns its id (ids are positive and never reused in a process).
int RegisterStream(const std::shared_ptr<TByteStream>& stream);
// Forgets an id at once (the object itself lives on while anyone holds it).
void UnregisterStream(int id);
// The live object of an id, or nullptr.
std::shared_ptr<TByteStream> FindStream(int id);

// "stream:<id>"
std::string StreamUrl(int id);
// Whether a name is meant for the registry: it starts with "stream:".
bool IsStreamUrl(std::string_view name);
// The id a "stream:" name carries: the first "stream:" is removed, then a trailing extension;
// the rest must be a decimal 32-bit integer (a sign allowed). Nothing for any other name.
std::optional<int> StreamIdFromUrl(std::string_view name);
// The live object a name names, or nullptr (not a stream name, malformed, or no live object).
std::shared_ptr<TByteStream> StreamFromUrl(std::string_view name);

// Opens an input the way avformat_open_input does, also for "stream:" names, which are read
// through the registry (custom I/O). Any other name is a local file (see LocalFile.h), unless the
// input format is a capture input that reads a device or a picture under that name. A "stream:"
// name that names no live object fails with AVERROR(ENOENT) after a library log line that says so. On failure *ps is freed and set to
// nullptr, as avformat_open_input does. Close the result with avformat_close_input through
// InputFormatPtr, which also releases the custom I/O. A malformed "stream:" name fails with
// AVERROR(EINVAL).
int OpenMediaInput(AVFormatContext** ps, const std::string& name, const AVInputFormat* fmt,
                   AVDictionary** options);

// Completes what the streams of an input opened on a "stream:" name know only from outside the
// content: DVD subtitle streams without a colour table get the stream's own. Call after
// avformat_find_stream_info, before decoders are made from the streams' parameters.
void ApplyStreamDetails(AVFormatContext* ic, const std::string& name);

// Frees an I/O context made by OpenMediaInput (after its format context was closed); any other
// context is left alone.
void ReleaseStreamIO(AVIOContext* pb);

}  // namespace tidefin

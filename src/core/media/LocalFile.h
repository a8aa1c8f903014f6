#pragma once
// Sources and targets are local files. The media libraries would read a name such as "a:b.mp4",
// "concat:x|y" or "http://host/x" as a protocol and the rest of the name as that protocol's
// argument; every file the engine opens by a name it was given goes through the "file" protocol
// alone, and the contexts it opens refuse any other protocol for the files they open by
// themselves (a playlist's entries, an image sequence's pictures, a muxer's second pass).
#include <string>
#include <string_view>

struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;
struct AVIOInterruptCB;

namespace tidefin {

// The only protocols a format context of the engine may open.
inline constexpr const char* kLocalProtocols = "file";

// The name under which the libraries open `path` as the local file of that name, whatever it
// holds ("file:" + path; the file protocol drops that prefix and nothing else).
std::string LocalFileUrl(std::string_view path);

// Adds the protocol restriction to a dictionary of open options (avformat_open_input, avio_open2).
void RestrictToLocalFiles(AVDictionary** options);
// Sets it on a format context, for what the context opens by itself; a negative error code if not.
int RestrictToLocalFiles(AVFormatContext* ctx);

// Opens `path` as a local file for writing, as avio_open2 does.
int OpenLocalOutput(AVIOContext** pb, std::string_view path, const AVIOInterruptCB* interrupt);

}  // namespace tidefin

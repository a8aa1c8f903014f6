#pragma once
// Which muxers may write a conversion's target. A target is one local file (or, for the picture
// profiles, one numbered sequence of pictures beside it). Some muxers make something else of the
// name they are given: several outputs of their own choosing (tee), segment files and playlists
// beside it (segment, hls, dash, smoothstreaming), a network stream (rtp, rtsp), a wrapper around
// another muxer (fifo), or a stream meant for a pipe. An output format named by a request, a
// profile or the target's extension is taken only from the list of those that write one file:
// the containers the profiles use and the usual audio, video, picture and subtitle formats.
#include <optional>
#include <string>
#include <string_view>

struct AVOutputFormat;

namespace tidefin {

// Whether the muxer of that name writes one local file and may make a target.
bool AllowedOutputFormat(std::string_view name);

// Why a muxer may not make a target, starting with its name; nothing when it may.
std::optional<std::string> RefusedOutputFormat(const AVOutputFormat* format);

}  // namespace tidefin

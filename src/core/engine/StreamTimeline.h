#pragma once
// Where a decoded input stream stands in time: the time of the frame it delivered last and the
// time its next frame is expected at, kept from the packets' decoding timestamps and the frames'
// own timestamps and lengths. The run's thread keeps one per input stream; a stream decoded on a
// thread of its own keeps its copy there and hands the times on with each frame.
#include <cstdint>

#include "engine/AVConverter.h"
#include "media/AvPtr.h"

namespace tidefin {

struct StreamTimeline {
  int64_t pts = 0;            // microseconds
  int64_t next_pts = kNoPts;  // microseconds
  TPtsCorrectionContext pts_ctx;
  bool had_packet = false;  // a packet of the stream has been read
  float quality = 0;        // the quality the decoder gave the last picture
  int64_t picture_dts = kNoPts;  // the decoding timestamp the last picture came with (time base of the stream)
};

// The stream is handed a packet (nullptr: the end of the input), before the decoder sees it.
void TimelineOnPacket(StreamTimeline& t, const AVPacket* pkt, AVRational time_base);

// A frame left the stream's decoder. `jump_limit` is the largest jump in microseconds a picture's
// timestamp may make and still be taken as a place in the source.
void TimelineOnFrame(StreamTimeline& t, const AVFrame* frame, const AVCodecContext* dec, const AVStream* st,
                     int64_t jump_limit);

}  // namespace tidefin

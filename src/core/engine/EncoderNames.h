#pragma once
// Encoders by name on this system. A name the linked libraries know is their encoder; an older
// name the libraries no longer carry may stand for a current encoder of the same format
// ("libfaac" is served by "aac"); a format the libraries here cannot write is written by an
// encoder of our own behind the small OwnEncoder interface ("libopencore_amrnb").
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tidefin {

// An encoder of our own, driven like a library encoder.
class OwnEncoder {
 public:
  virtual ~OwnEncoder() = default;
  // Fits the context to what the encoder takes (sample format, rate, channels, frame size, time
  // base, bit rate) and makes it ready. 0, or a negative library error.
  virtual int Open(AVCodecContext* ctx) = 0;
  // As avcodec_send_frame and avcodec_receive_packet (nullptr ends the stream; EAGAIN, EOF).
  virtual int SendFrame(const AVFrame* frame) = 0;
  virtual int ReceivePacket(AVPacket* pkt) = 0;
};

struct EncoderChoice {
  const AVCodec* codec = nullptr;            // the library's encoder; none for one of ours
  AVCodecID id = AV_CODEC_ID_NONE;           // NONE: the name stands for no encoder here
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  bool own = false;                          // written by MakeOwnEncoder(id)
};

EncoderChoice ChooseEncoder(const std::string& name);

// Our encoder for a codec (nullptr when we have none).
std::unique_ptr<OwnEncoder> MakeOwnEncoder(AVCodecID id);

}  // namespace tidefin

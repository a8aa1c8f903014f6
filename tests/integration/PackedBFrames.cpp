/*
 * Builds an AVI fixture whose MPEG-4 video stores B-pictures packed: each B-picture's bytes ride
 * in the packet of the reference picture before it, and a picture that codes nothing takes the
 * B-picture's place. PackBFrames copies every stream's parameters to an AVI muxer, rewrites the
 * video headers to carry kDivXMark and reads the width of the time field from them. It then sends
 * video packets in decoding order through Packer and copies all other packets with rescaled times.
 * The header parsers share StartCodes and BitReader, and PackedFixture builds the file once in the
 * fixture folder and reuses it.
 */
#include "PackedBFrames.h"

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "media/AvPtr.h"
#include "support/Fixtures.h"

namespace tidefin::test {

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kVolFirst = 0x20;  // video object layer start codes 0x20-0x2f
constexpr uint8_t kUserData = 0xb2;
constexpr uint8_t kGroupOfVops = 0xb3;
constexpr uint8_t kVop = 0xb6;
// The two-bit coding types as VopType returns them; kPVop goes into the header of the placeholder
// picture.
constexpr int kBVop = 2;
constexpr int kPVop = 1;
// The user data of DivX 5.0.3 build 1393; the closing 'p' marks the packed bitstream.
constexpr char kDivXMark[] = "DivX503b1393p";

// libav calls report failure as a negative code; any non-negative value passes, and a failure
// throws with the step's name and the library's text.
void Check(int code, const std::string& what) {
  if (code < 0) throw std::runtime_error(what + ": " + AvErrorText(code));
}

// Positions of the start codes (00 00 01 xx) in `b`, with the code byte.
struct StartCode {
  size_t at;
  uint8_t code;
};
// Scans every offset, so a code that follows a longer run of zeros is still found once; fewer than
// four bytes give none, and results keep the order of the bytes.
std::vector<StartCode> StartCodes(const uint8_t* b, size_t size) {
  std::vector<StartCode> found;
  for (size_t i = 0; i + 3 < size; ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) found.push_back({i, b[i + 3]});
  return found;
}

// The coding type of the packet's picture (0 I, 1 P, 2 B, 3 S), or none.
std::optional<int> VopType(const AVPacket& pkt) {
  // Only the first picture start code counts; the coding type is the top two bits of the byte
  // after it, so a byte of 0x86 gives 2, a B-picture. A packet that ends right after the code
  // gives none.
  for (const StartCode& s : StartCodes(pkt.data, static_cast<size_t>(pkt.size)))
    if (s.code == kVop && s.at + 4 < static_cast<size_t>(pkt.size)) return pkt.data[s.at + 4] >> 6;
  return std::nullopt;
}

// Reads bits most significant first from a byte range it does not own; a read past the end throws,
// which turns a cut-off header into an error. Read also serves only to skip fields, with its value
// left unused.
class BitReader {
 public:
  BitReader(const uint8_t* b, size_t size) : b_(b), size_(size) {}
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 1 | Bit();
    return v;
  }
  uint32_t Bit() {
    if (pos_ / 8 >= size_) throw std::runtime_error("MPEG-4 header ends early");
    // Bit 9, for example, is the second bit of byte 1 in stream order, shifted down by 6.
    const uint32_t bit = b_[pos_ / 8] >> (7 - pos_ % 8) & 1;
    ++pos_;
    return bit;
  }
  size_t Position() const { return pos_; }

 private:
  const uint8_t* b_;
  size_t size_;
  size_t pos_ = 0;
};

// The number of bits of vop_time_increment, from the video object layer header in `b`.
int TimeIncrementBits(const uint8_t* b, size_t size) {
  for (const StartCode& s : StartCodes(b, size)) {
    if ((s.code & 0xf0) != kVolFirst) continue;
    BitReader r(b + s.at + 4, size - s.at - 4);
    r.Read(1 + 8);                        // random_accessible_vol, video_object_type_indication
    if (r.Bit()) r.Read(4 + 3);           // layer verid and priority
    if (r.Read(4) == 0xf) r.Read(8 + 8);  // extended pixel aspect ratio
    if (r.Bit()) {                        // vol_control_parameters
      r.Read(2 + 1);                      // chroma_format, low_delay
      if (r.Bit()) r.Read(79);            // vbv_parameters
    }
    if (r.Read(2) != 0) throw std::runtime_error("only rectangular MPEG-4 video can be packed");
    r.Bit();  // marker
    const uint32_t resolution = r.Read(16);
    // The smallest count of at least one bit whose power of two reaches the resolution: 25 gives
    // 5, since 16 is below 25 and 32 is not; 1 and 0 give 1.
    int bits = 1;
    while ((1u << bits) < resolution) ++bits;
    return bits;
  }
  throw std::runtime_error("no MPEG-4 video object layer header");
}

// A picture that codes nothing ("N-VOP"): the header of the B-picture `b` up to its time, as a
// P-picture, with vop_coded 0 and the stuffing up to the next byte.
Bytes NotCodedVop(const AVPacket& b, int time_bits) {
  for (const StartCode& s : StartCodes(b.data, static_cast<size_t>(b.size))) {
    if (s.code != kVop) continue;
    const uint8_t* vop = b.data + s.at;
    BitReader r(vop, static_cast<size_t>(b.size) - s.at);
    r.Read(32 + 2);  // start code, coding type
    // modulo_time_base is a run of ones closed by a zero; the loop reads through the closing zero.
    while (r.Bit()) {
    }         // modulo_time_base
    r.Bit();  // marker
    r.Read(time_bits);
    r.Bit();  // marker
    // The copy keeps the bytes holding the header so far, the last possibly with leading bits of
    // the B-picture's data; the puts below overwrite every bit from Position to the byte's end.
    // With Position 50, 7 bytes are copied and kept and bits 50 to 55 become 0, 0, 1, 1, 1, 1;
    // with Position 56 the size grows from 7 to 8.
    Bytes out(vop, vop + (r.Position() + 7) / 8);
    out.resize((r.Position() + 1 + 8) / 8);
    auto put = [&out](size_t pos, uint32_t bit) {
      const auto mask = static_cast<uint8_t>(0x80u >> (pos % 8));
      out[pos / 8] = static_cast<uint8_t>(bit ? out[pos / 8] | mask : out[pos / 8] & ~mask);
    };
    // Bits 32 and 33 are the coding type: writing 0 then 1 turns the B-picture's 2 into a
    // P-picture's 1, while the time stays that of the B-picture.
    put(32, 0);
    put(33, kPVop & 1);
    size_t pos = r.Position();
    put(pos++, 0);  // vop_coded
    put(pos++, 0);  // stuffing: a zero, then ones up to the byte's end
    while (pos % 8 != 0) put(pos++, 1);
    return out;
  }
  throw std::runtime_error("B-picture without a picture header");
}

// `b` with its user data replaced by the DivX mark, placed before the first group or picture
// header (at the end when there is none).
Bytes WithDivXMark(const uint8_t* b, size_t size) {
  const std::vector<StartCode> codes = StartCodes(b, size);
  Bytes out;
  bool marked = false;
  for (size_t i = 0; i < codes.size(); ++i) {
    const size_t end = i + 1 < codes.size() ? codes[i + 1].at : size;
    if (!marked && (codes[i].code == kGroupOfVops || codes[i].code == kVop)) {
      out.insert(out.end(), {0, 0, 1, kUserData});
      // The size less one leaves out the closing NUL of the string.
      out.insert(out.end(), kDivXMark, kDivXMark + sizeof kDivXMark - 1);
      marked = true;
    }
    if (codes[i].code != kUserData) out.insert(out.end(), b + codes[i].at, b + end);
  }
  // Inserted after the loop, so all the units the loop copied follow it.
  if (!codes.empty()) out.insert(out.begin(), b, b + codes.front().at);
  if (!marked) {
    out.insert(out.end(), {0, 0, 1, kUserData});
    out.insert(out.end(), kDivXMark, kDivXMark + sizeof kDivXMark - 1);
  }
  return out;
}

// The new packet gets data.size() bytes plus the library's zeroed padding, then the times, flags
// and side data of props; a failing step throws.
PacketPtr PacketOf(const Bytes& data, const AVPacket& props) {
  PacketPtr pkt = MakePacket();
  if (!pkt) throw std::runtime_error("no memory");
  Check(av_new_packet(pkt.get(), static_cast<int>(data.size())), "packet");
  std::copy(data.begin(), data.end(), pkt->data);
  Check(av_packet_copy_props(pkt.get(), &props), "packet");
  return pkt;
}

class Packer {
 public:
  Packer(AVFormatContext* out, int stream, AVRational in_tb, int time_bits)
      : out_(out), stream_(stream), in_tb_(in_tb), time_bits_(time_bits) {}

  // Takes the video packets in decoding order.
  void Take(PacketPtr pkt) {
    const std::optional<int> type = VopType(*pkt);
    if (!type) throw std::runtime_error("video packet without a picture");
    if (*type == kBVop) {
      if (!held_) throw std::runtime_error("B-pictures in a row cannot be packed here");
      Bytes both(held_->data, held_->data + held_->size);
      both.insert(both.end(), pkt->data, pkt->data + pkt->size);
      // The merged packet keeps the reference picture's props, its key flag among them.
      Write(PacketOf(both, *held_));
      held_.reset();
      PacketPtr placeholder = PacketOf(NotCodedVop(*pkt, time_bits_), *pkt);
      // The placeholder copies the B-picture's props; clearing the key flag keeps Write from
      // adding the mark to it.
      placeholder->flags &= ~AV_PKT_FLAG_KEY;
      Write(std::move(placeholder));
      return;
    }
    // Any earlier reference picture is written before this one is held, keeping decoding order.
    Flush();
    held_ = std::move(pkt);
  }

  void Flush() {
    if (held_) Write(std::move(held_));
  }

 private:
  // Key packets get the mark before their first group or picture header, as the stream headers do.
  void Write(PacketPtr pkt) {
    if (pkt->flags & AV_PKT_FLAG_KEY) {
      const Bytes marked = WithDivXMark(pkt->data, static_cast<size_t>(pkt->size));
      pkt = PacketOf(marked, *pkt);
    }
    // One chunk per picture shown: the chunk's place is its time.
    pkt->stream_index = stream_;
    // next_ counts ticks of the input stream's time base, one per packet written, so with a base
    // of 1/25 the fourth packet sits at 3/25 s, with equal decoding and display times. The output
    // base is read here because the muxer may set it when the header is written.
    pkt->dts = pkt->pts = av_rescale_q(next_, in_tb_, out_->streams[stream_]->time_base);
    pkt->duration = 0;
    // The old byte position belongs to the input file, so it is cleared.
    pkt->pos = -1;
    ++next_;
    Check(av_interleaved_write_frame(out_, pkt.get()), "writing the packed video");
  }

  AVFormatContext* out_;
  int stream_;
  AVRational in_tb_;
  int time_bits_;
  int64_t next_ = 0;
  PacketPtr held_;
};

}  // namespace

// The input is probed first so every stream's parameters exist to copy; output streams are created
// in the input's order, so stream indexes match and other packets need no remapping.
void PackBFrames(const fs::path& in, const fs::path& out) {
  AVFormatContext* raw_in = nullptr;
  Check(avformat_open_input(&raw_in, in.c_str(), nullptr, nullptr), "opening " + in.string());
  const InputFormatPtr ic(raw_in);
  Check(avformat_find_stream_info(ic.get(), nullptr), "reading " + in.string());

  AVFormatContext* raw_out = nullptr;
  Check(avformat_alloc_output_context2(&raw_out, nullptr, "avi", out.c_str()),
        "creating " + out.string());
  const OutputFormatPtr oc(raw_out);
  int video = -1;
  int time_bits = 0;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* ist = ic->streams[i];
    AVStream* ost = avformat_new_stream(oc.get(), nullptr);
    if (!ost) throw std::runtime_error("no memory");
    Check(avcodec_parameters_copy(ost->codecpar, ist->codecpar), "stream parameters");
    ost->time_base = ist->time_base;
    ost->avg_frame_rate = ist->avg_frame_rate;
    ost->r_frame_rate = ist->r_frame_rate;
    AVCodecParameters* par = ost->codecpar;
    if (par->codec_id != AV_CODEC_ID_MPEG4) continue;
    if (video >= 0) throw std::runtime_error("more than one MPEG-4 video stream");
    video = static_cast<int>(i);
    // The extradata holds the stream headers: the time field's width is read from the original
    // bytes, and the marked copy, zero-padded as the library expects, replaces them before the
    // header is written from these parameters.
    if (par->extradata_size <= 0) throw std::runtime_error("MPEG-4 video without its headers");
    time_bits = TimeIncrementBits(par->extradata, static_cast<size_t>(par->extradata_size));
    const Bytes marked = WithDivXMark(par->extradata, static_cast<size_t>(par->extradata_size));
    av_freep(&par->extradata);
    par->extradata =
        static_cast<uint8_t*>(av_mallocz(marked.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) throw std::runtime_error("no memory");
    std::copy(marked.begin(), marked.end(), par->extradata);
    par->extradata_size = static_cast<int>(marked.size());
  }
  if (video < 0) throw std::runtime_error("no MPEG-4 video in " + in.string());
  Check(avio_open(&oc->pb, out.c_str(), AVIO_FLAG_WRITE), "creating " + out.string());
  Check(avformat_write_header(oc.get(), nullptr), "writing the header of " + out.string());

  // Built only after the header is written, so it rescales to the time base the muxer settled on.
  Packer packer(oc.get(), video, ic->streams[video]->time_base, time_bits);
  for (;;) {
    PacketPtr pkt = MakePacket();
    if (!pkt) throw std::runtime_error("no memory");
    const int read = av_read_frame(ic.get(), pkt.get());
    // The end of input ends the loop; any other negative result throws.
    if (read == AVERROR_EOF) break;
    Check(read, "reading " + in.string());
    if (pkt->stream_index == video) {
      packer.Take(std::move(pkt));
      continue;
    }
    // Other streams keep their own times, moved from the input's time base to the output's.
    av_packet_rescale_ts(pkt.get(), ic->streams[pkt->stream_index]->time_base,
                         oc->streams[pkt->stream_index]->time_base);
    pkt->pos = -1;
    Check(av_interleaved_write_frame(oc.get(), pkt.get()), "copying the other streams");
  }
  // The last held reference picture must be written before the trailer closes the file.
  packer.Flush();
  Check(av_write_trailer(oc.get()), "finishing " + out.string());
}

// Six seconds of pattern and stereo tone, with at most one B-picture between references (-bf 1),
// since Packer cannot pack two in a row.
fs::path PlainDivXClip() {
  return MakeFixture("divx-plain.avi",
                     {"-f",   "lavfi", "-i",    "testsrc2=size=320x240:rate=25:duration=6",
                      "-f",   "lavfi", "-i",    "sine=frequency=440:sample_rate=48000:duration=6",
                      "-ac",  "2",     "-c:v",  "mpeg4",
                      "-bf",  "1",     "-vtag", "DX50",
                      "-q:v", "3",     "-c:a",  "pcm_s16le"});
}

// Reuses the packed file when it exists; otherwise writes it under a name carrying this process's
// id and renames it into place, so a concurrent run never reads a half-written file and two runs
// never write the same one.
fs::path PackedFixture(const fs::path& plain) {
  const fs::path out = FixtureDir() / (plain.stem().string() + "-packed.avi");
  if (fs::exists(out)) return out;
  const fs::path partial =
      FixtureDir() / (out.stem().string() + ".part" + std::to_string(getpid()) + ".avi");
  PackBFrames(plain, partial);
  fs::rename(partial, out);
  return out;
}

fs::path PackedDivXClip() { return PackedFixture(PlainDivXClip()); }

}  // namespace tidefin::test

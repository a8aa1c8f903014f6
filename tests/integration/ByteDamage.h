#pragma once
// Byte-level damage to generated media, the way a bad disc, a broken download or a careless tool
// leaves a file: deterministic, so that a failing case can be made again.
#include <cstdint>
#include <string>

namespace tidefin::test {

// Flips `flips` bits, chosen by `seed`, in the timestamp fields of an MPEG program stream: the
// system clock of the pack headers and the presentation and decoding timestamps of the audio and
// video packets.
std::string DamageProgramStreamTimes(std::string bytes, uint64_t seed, int flips);

// Moves the timestamps of the first video packet (PID 0x100) of an MPEG transport stream by
// `seconds`, the rest of the stream unchanged.
std::string MoveFirstVideoTime(std::string bytes, double seconds);

// Random bytes, chosen by `seed`, over the picture data of the video packets that start at or
// after `from` (a fraction of the file's bytes) of an MPEG program stream (stream 0xE0) or
// transport stream (PID 0x100): the packets and their timestamps stay, their pictures no longer
// decode, while the sound goes on untouched.
std::string GarblePicturesFrom(std::string bytes, double from, uint64_t seed);

}  // namespace tidefin::test

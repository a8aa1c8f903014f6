#pragma once
// Transport and program streams count time in 33 bits, which wrap round every 26.5 hours; the
// library corrects timestamps that wrapped by the first times it reads. A first timestamp that
// damage moved far ahead misleads that correction: every other stream's times are taken for ones
// that wrapped, and the file seems to last a day. Such a file is read with the correction off
// (the open option "correct_ts_overflow" = 0).
extern "C" {
#include <libavformat/avformat.h>
}

namespace tidefin {

// Whether the streams of an opened file start more than an hour apart in a format whose
// timestamps may wrap: the sign of a misled correction (a genuine wrap keeps them together).
bool WrapCorrectionMisled(const AVFormatContext* ic);

}  // namespace tidefin

#pragma once
// The programs of a multi-programme file (a broadcast transport stream): a conversion takes its
// picture and its sound from one of them, never one from each.
extern "C" {
#include <libavformat/avformat.h>
}

namespace tidefin {

// The program a conversion takes its streams from: the first that has a stream of each kind asked
// for (a cover picture is not video), else the first that has any of them; -1 when the file has
// fewer than two programs, so that every stream may be chosen.
int ChooseProgram(const AVFormatContext* ic, bool video, bool audio);

// Whether stream `stream` belongs to program `program` (every stream does when `program` is -1).
bool InProgram(const AVFormatContext* ic, int program, int stream);

}  // namespace tidefin

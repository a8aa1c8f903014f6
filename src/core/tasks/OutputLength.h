#pragma once
// How long a task's output is: what the task list shows under "时长" (the source's own length is
// shown where the source is described).
#include "engine/AVConverter.h"

namespace tidefin {

// Seconds of the source that the output is to hold: the converter's Duration after its option
// set's start time, limited to the recording time.
double WindowDuration(const TAVConverter& c);

// The length of the output of a run that has ended: what it wrote (the window of a trimmed run,
// up to the stop of a stopped one), or, when it wrote nothing, the window it was to convert.
double OutputDuration(const TAVConverter& c);

}  // namespace tidefin

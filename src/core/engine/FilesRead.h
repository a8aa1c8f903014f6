#pragma once
// The local files a run reads besides writing its targets: the sources, the files of a disc
// title read through a "stream:" name, the logo picture, the subtitle and font files of the
// filters, files an AviSynth script names, and the two-pass statistics. A target that is one of
// them would be destroyed before, or while, it is read.
#include <string>
#include <vector>

#include "engine/ConvertOptions.h"
#include "util/StringList.h"

namespace tidefin {

struct FileRead {
  std::string path;
  std::string role;  // how a message names it: "the input file", "the logo picture", ...
};

// Every file a run of `inputs` with `options` reads, as far as the request tells (names that are
// no file, such as a filter graph of a capture input, are harmless: no target is the same file).
std::vector<FileRead> FilesARunReads(const TStringList& inputs, const TAVConvertOptions& options);

}  // namespace tidefin

#include "engine/FilesRead.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>
#include <type_traits>
#include <variant>

#include "engine/graph/FilterCompiler.h"
#include "media/StreamRegistry.h"

namespace tidefin {

namespace {

// The quoted texts of an AviSynth script that name existing files (Import("x.avs"),
// ImageSource("logo.png")): the script itself is text, but what it opens is read too.
void ScriptFiles(const std::string& script, std::vector<FileRead>& files) {
  size_t at = 0;
  for (;;) {
    const size_t open = script.find('"', at);
    if (open == std::string::npos) return;
    const size_t close = script.find('"', open + 1);
    if (close == std::string::npos) return;
    const std::string text = script.substr(open + 1, close - open - 1);
    std::error_code ec;
    if (!text.empty() && std::filesystem::is_regular_file(text, ec))
      files.push_back({text, "a file the AviSynth script reads"});
    at = close + 1;
  }
}

void FilterFiles(const std::string& filters, std::vector<FileRead>& files) {
  std::vector<ChainStep> steps;
  try {
    steps = CompileFilterText(filters);
  } catch (...) {
    return;  // a text that does not compile fails the run on its own, before anything is written
  }
  for (const ChainStep& step : steps) {
    std::visit(
        [&files](const auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, LogoItem>) {
            files.push_back({s.file, "the logo picture"});
          } else if constexpr (std::is_same_v<T, OverlayTextItem>) {
            if (!s.font_file.empty()) files.push_back({s.font_file, "the font file"});
          } else if constexpr (std::is_same_v<T, SubtitleItem>) {
            files.push_back({s.file, "the subtitle file"});
            if (!s.font_file.empty()) files.push_back({s.font_file, "the font file"});
          } else if constexpr (std::is_same_v<T, SynthStep>) {
            ScriptFiles(s.script, files);
          }
        },
        step);
  }
}

}  // namespace

std::vector<FileRead> FilesARunReads(const TStringList& inputs, const TAVConvertOptions& options) {
  std::vector<FileRead> files;
  for (const std::string& input : inputs) {
    if (!IsStreamUrl(input)) {
      files.push_back({input, "the input file"});
      continue;
    }
    if (const std::shared_ptr<TByteStream> stream = StreamFromUrl(input))
      for (const std::string& file : stream->SourceFiles())
        files.push_back({file, "a file of the disc being read"});
  }
  FilterFiles(options.FilterOptions().VideoFilters(), files);
  // The statistics of a two-pass encoding, one file per encoded stream in the current folder:
  // written by the first pass, read by the second.
  const int pass = options.VideoOptions().Pass();
  if (pass == 1 || pass == 2)
    for (int position = 0; position < 3; ++position)
      files.push_back(
          {fmt::format("ffmpeg2pass-{}.log", position), "the two-pass statistics file"});
  return files;
}

}  // namespace tidefin

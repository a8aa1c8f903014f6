#pragma once
// Runs an external program (ffmpeg, ffprobe) without a shell, capturing its output, and kills it
// when it outlives its time limit.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace tidefin::test {

// How long any single external program or conversion may take before the test gives up on it.
inline constexpr std::chrono::seconds kCommandTimeout{120};

struct ProcessResult {
  int exit_code = -1;  // -1 when the program could not be started or was killed
  bool timed_out = false;
  std::string out;
  std::string err;
  bool Ok() const { return exit_code == 0 && !timed_out; }
};

// argv[0] is looked up on PATH unless it holds a slash. `cwd` empty keeps the current directory.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         std::chrono::seconds timeout = kCommandTimeout,
                         const std::filesystem::path& cwd = {});

// The command line as one readable text, for failure messages.
std::string CommandText(const std::vector<std::string>& argv);

// The media tools the tests drive.
const std::string& FfmpegTool();
const std::string& FfprobeTool();

}  // namespace tidefin::test

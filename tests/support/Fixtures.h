#pragma once
// Media fixtures made at test time with the ffmpeg tool and kept for the rest of the run.
//
// The cache directory is TIDEFIN_FIXTURE_DIR when set (ctest sets it to one directory per run,
// emptied before the first test and removed after the last), otherwise a directory of this
// process under /tmp. A fixture's file name carries a hash of its arguments, so two fixtures never
// share a file by accident; each is generated under a temporary name and renamed into place, so
// test processes running in parallel may ask for the same fixture.
#include <filesystem>
#include <string>
#include <vector>

namespace tidefin::test {

std::filesystem::path FixtureDir();

// Runs `ffmpeg -y <args> <file>` once for this name and argument list and returns the file; the
// extension of `name` chooses the container. Throws with ffmpeg's messages when it fails.
std::filesystem::path MakeFixture(const std::string& name,
                                  const std::vector<std::string>& ffmpeg_args);

// A text file in the fixture directory, for ffmpeg inputs such as an ffmetadata file.
std::filesystem::path MakeTextFixture(const std::string& name, const std::string& text);

}  // namespace tidefin::test

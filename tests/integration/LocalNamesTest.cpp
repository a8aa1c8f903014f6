// Sources and targets are local files whatever their names look like: a name with a colon is
// not a protocol, and names of the libraries' protocols ("concat:", "pipe:", "http://") read
// nothing but a local file of that name. Run through the command-line tool from inside the test's
// folder, so that the names stay relative as a user types them.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "Clips.h"
#include "support/MediaProbe.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/TestConversion.h"

namespace tidefin::test {
namespace {

namespace fs = std::filesystem;

struct NameCase {
  const char* name;
  const char* source;  // relative to the test's folder, which holds "in.mp4"
  const char* target;
  const char* written;  // the file the run makes, or nullptr when it must fail
  const char* last = nullptr;  // the last picture of a sequence
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class LocalNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(LocalNames, NameLocalFilesOnly) {
  const NameCase& c = GetParam();
  TempDir dir;
  fs::copy_file(VideoClip(), dir / "in.mp4");
  fs::copy_file(VideoClip(), dir / "a:b.mp4");
  const ProcessResult r = RunProcess({TIDEFIN_CLI_PATH, "convert", c.source, c.target, "--end",
                                      "0.4", "--set", "VideoOptions.EncoderVideoCodecName=mpeg4"},
                                     kCommandTimeout, dir.Path());
  if (c.written) {
    ASSERT_TRUE(r.Ok()) << r.err;
    const MediaInfo info = Probe(dir / c.written);
    ASSERT_NE(info.First("video"), nullptr) << info.Summary();
    if (c.last) {
      EXPECT_TRUE(fs::exists(dir / c.last));
    } else {
      EXPECT_NEAR(info.duration.value_or(0), 0.4, 0.1);
    }
  } else {
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("Could not open file:" + std::string(c.source)), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / c.target))
        << "nothing is written for a source that does not open";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, LocalNames,
    ::testing::Values(NameCase{"SourceWithColon", "a:b.mp4", "out.mkv", "out.mkv"},
                      NameCase{"TargetWithColon", "in.mp4", "c:d.mkv", "c:d.mkv"},
                      NameCase{"PictureSequenceWithColon", "in.mp4", "e:f1.png", "e:f1.png", "e:f10.png"},
                      NameCase{"ConcatProtocol", "concat:in.mp4|in.mp4", "out.mkv", nullptr},
                      NameCase{"PipeProtocol", "pipe:0", "out.mkv", nullptr},
                      NameCase{"NetworkProtocol", "http://127.0.0.1:9/in.mp4", "out.mkv", nullptr},
                      NameCase{"FileProtocol", "file:in.mp4", "out.mkv", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The library's filter-graph input would take the source's name as a graph of any filters.
TEST(LocalNames, FilterGraphInputIsRefused) {
  TempDir dir;
  const fs::path out = dir / "out.mkv";
  TestConversion run;
  run.Input("testsrc=duration=0.5").Output(out);
  run.Options().SetInputFormat("lavfi");
  ASSERT_TRUE(run.Run());
  const auto errors = run.Errors();
  ASSERT_EQ(errors.size(), 1u) << run.Describe();
  EXPECT_NE(errors[0].find("The input format lavfi runs its name as a filter graph and is not taken"),
            std::string::npos)
      << errors[0];
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace tidefin::test

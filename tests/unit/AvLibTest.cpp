// The media library binding: checking, partial failure, continuing and forgetting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "media/AvLib.h"
#include "util/Error.h"

using namespace tidefin;

namespace {

std::vector<std::string> Loaded() {
  std::vector<std::string> r;
  for (const AVLibInfo& lib : AVLibraries())
    if (lib.loaded) r.push_back(lib.file);
  return r;
}

std::string FileNamed(const std::string& stem) {
  for (const AVLibInfo& lib : AVLibraries())
    if (lib.file.rfind(stem + ".so.", 0) == 0) return lib.file;
  return {};
}

// Each test starts from nothing loaded and leaves everything loaded, as the other tests expect.
class AvLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetBrokenLibraryForTest("");
    FreeAVLibs();
  }
  void TearDown() override {
    SetBrokenLibraryForTest("");
    LoadAVLibs();
    av_log_set_flags(AV_LOG_SKIP_REPEATED);
  }
};

TEST_F(AvLibTest, LibrariesAreListedInLoadOrderUnderTheirFileNames) {
  std::vector<std::string> files;
  for (const AVLibInfo& lib : AVLibraries()) {
    files.push_back(lib.file);
    EXPECT_EQ(lib.built >> 16, lib.runtime >> 16) << lib.file << " built against another major";
  }
  ASSERT_EQ(files.size(), 7u);
  const char* stems[] = {"libavutil",  "libswresample", "libswscale", "libavcodec",
                         "libavformat", "libavfilter",   "libavdevice"};
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].rfind(stems[i], 0), 0u) << files[i];
  EXPECT_EQ(FileNamed("libavformat"), "libavformat.so.59");
}

TEST_F(AvLibTest, LoadingTwiceChecksAndRegistersNothingAgain) {
  LoadAVLibs();
  EXPECT_TRUE(LibsRegistered());
  EXPECT_EQ(Loaded().size(), 7u);
  EXPECT_EQ(av_log_get_flags(), AV_LOG_SKIP_REPEATED);

  // Neither a library that would now fail its check nor the one-time set-up runs again.
  av_log_set_flags(0);
  SetBrokenLibraryForTest(FileNamed("libavutil"));
  EXPECT_NO_THROW(LoadAVLibs());
  EXPECT_EQ(av_log_get_flags(), 0);
  EXPECT_TRUE(LibsRegistered());
}

TEST_F(AvLibTest, AFailingLibraryKeepsThoseBeforeItAndALaterCallContinues) {
  SetBrokenLibraryForTest("libavformat.so.59");
  try {
    LoadAVLibs();
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Can not load libavformat.so.59");
  }
  EXPECT_EQ(Loaded(), (std::vector<std::string>{FileNamed("libavutil"), FileNamed("libswresample"),
                                                FileNamed("libswscale"), FileNamed("libavcodec")}));
  EXPECT_FALSE(LibsRegistered());

  // The next call starts at the library that failed: one loaded before it may no longer be
  // checked at all.
  SetBrokenLibraryForTest(FileNamed("libavcodec"));
  av_log_set_flags(0);
  LoadAVLibs();
  EXPECT_EQ(Loaded().size(), 7u);
  EXPECT_TRUE(LibsRegistered());
  EXPECT_EQ(av_log_get_flags(), AV_LOG_SKIP_REPEATED);  // the one-time set-up ran now
}

TEST_F(AvLibTest, FreeingWithNothingLoadedOnlyClearsTheFlag) {
  ASSERT_TRUE(Loaded().empty());
  EXPECT_FALSE(LibsRegistered());
  FreeAVLibs();
  EXPECT_TRUE(Loaded().empty());
  EXPECT_FALSE(LibsRegistered());

  LoadAVLibs();
  FreeAVLibs();
  EXPECT_TRUE(Loaded().empty());
  EXPECT_FALSE(LibsRegistered());
}

}  // namespace

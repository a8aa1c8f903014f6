// The engine's option set: defaults, copying, advanced options and the setters with rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ConvertOptions.h"
#include "host/RecordingHost.h"
#include "tasks/ConversionSettings.h"
#include "support/Printers.h"
#include "util/Error.h"

using namespace tidefin;

namespace {

class ConvertOptionsTest : public ::testing::Test {
 protected:
  // host collects the message boxes; scoped is declared after it, so host exists when scoped takes
  // it.
  RecordingHost host;
  ScopedHost scoped{host};
};

// Gives count decimal strings counting up from first; Matrix(3, 10) is {"10", "11", "12"}.
TStringList Matrix(int count, int first = 1) {
  TStringList l;
  for (int i = 0; i < count; ++i) l.Add(std::to_string(first + i));
  return l;
}

TEST_F(ConvertOptionsTest, FreshSetHasTheDocumentedDefaults) {
  TAVConvertOptions o;
  // RecordingTime defaults to the largest int64 and the MaxFrames counts to the largest int32.
  EXPECT_EQ(o.RecordingTime(), 9223372036854775807);
  EXPECT_EQ(o.StartTime(), 0);
  EXPECT_EQ(o.ThreadCount(), 1);
  EXPECT_EQ(o.SwsFlags(), 4);
  EXPECT_EQ(o.LoopOutput(), -1);
  EXPECT_FLOAT_EQ(o.DtsDeltaThreshold(), 50.0f);
  EXPECT_EQ(o.MaxDataFrames(), 2147483647);
  EXPECT_EQ(o.VideoOptions().FrameRate().num(), 25);
  EXPECT_EQ(o.VideoOptions().FrameRate().den(), 1);
  EXPECT_EQ(o.VideoOptions().IntraDcPrecision(), 8);
  EXPECT_EQ(o.VideoOptions().VideoSyncMethod(), -1);
  EXPECT_EQ(o.VideoOptions().TopFieldFirst(), -1);
  EXPECT_EQ(o.VideoOptions().FramePixFormat(), -1);
  EXPECT_EQ(o.VideoOptions().MaxFrames(), 2147483647);
  EXPECT_EQ(o.VideoOptions().Pass(), 0);
  EXPECT_EQ(o.AudioOptions().AudioVolume(), 256);
  EXPECT_FLOAT_EQ(o.AudioOptions().AudioQScale(), -99999.0f);
  EXPECT_FLOAT_EQ(o.AudioOptions().AudioDriftThreshold(), 0.1f);
  EXPECT_EQ(o.AudioOptions().MaxFrames(), 2147483647);
  EXPECT_EQ(o.AudioOptions().AudioSampleFmt(), sfAuto);
  EXPECT_FLOAT_EQ(o.MuxerOptions().MuxMaxDelay(), 0.7f);
  EXPECT_FLOAT_EQ(o.MuxerOptions().MuxPreload(), 0.5f);
  EXPECT_TRUE(o.CodecOptions().Empty());
  EXPECT_TRUE(o.StreamMaps().Empty());
  EXPECT_TRUE(o.MetaData().Empty());
  EXPECT_TRUE(o.InputTSScale().empty());
  EXPECT_EQ(o.OutputFormat(), "");
  EXPECT_EQ(o.FilterOptions().VideoFilters(), "");
}

// Sets every public property that Assign must leave alone, to values unlike the defaults.
void SetUnpublished(TAVConvertOptions& o, int seed) {
  // Each value is offset from seed, so fields differ from each other and from the defaults, and
  // two seeds give distinguishable sets.
  o.SetProgramID(seed + 1);
  o.SetLoopInput(true);
  o.SetRateEmu(true);
  o.SetDoPSNR(true);
  o.SetLoopOutput(seed + 2);
  o.SetDtsDeltaThreshold(static_cast<float>(seed) + 0.25f);
  o.SetAudioSize(seed + 3);
  o.SetSwsFlags(seed + 4);
  o.SetVideoSize(seed + 5);
  o.SetRecTimestamp(seed + 6);
  o.SetLimitFileSize(seed + 7);
  o.SetShortTest(true);
  o.SetMaxDataFrames(seed + 8);
  o.SetCopyInitialNonkeyframes(true);
  o.SetInputTSOffset(seed + 9);
  o.SetCopyTS(true);
  o.InputTSScale().push_back({seed % 100, seed % 20, seed * 0.5});
}

void ExpectUnpublished(const TAVConvertOptions& o, int seed) {
  EXPECT_EQ(o.ProgramID(), seed + 1);
  EXPECT_TRUE(o.LoopInput());
  EXPECT_TRUE(o.RateEmu());
  EXPECT_TRUE(o.DoPSNR());
  EXPECT_EQ(o.LoopOutput(), seed + 2);
  EXPECT_FLOAT_EQ(o.DtsDeltaThreshold(), static_cast<float>(seed) + 0.25f);
  EXPECT_EQ(o.AudioSize(), seed + 3);
  EXPECT_EQ(o.SwsFlags(), seed + 4);
  EXPECT_EQ(o.VideoSize(), seed + 5);
  EXPECT_EQ(o.RecTimestamp(), seed + 6);
  EXPECT_EQ(o.LimitFileSize(), seed + 7);
  EXPECT_TRUE(o.ShortTest());
  EXPECT_EQ(o.MaxDataFrames(), seed + 8);
  EXPECT_TRUE(o.CopyInitialNonkeyframes());
  EXPECT_EQ(o.InputTSOffset(), seed + 9);
  EXPECT_TRUE(o.CopyTS());
  ASSERT_EQ(o.InputTSScale().size(), 1u);
  EXPECT_EQ(o.InputTSScale()[0].file_index, seed % 100);
  EXPECT_EQ(o.InputTSScale()[0].stream_index, seed % 20);
  EXPECT_DOUBLE_EQ(o.InputTSScale()[0].scale, seed * 0.5);
}

TEST_F(ConvertOptionsTest, AssignCopiesPublishedValuesButKeepsTheTargetsUnpublishedOnes) {
  TAVConvertOptions source;
  SetUnpublished(source, 10);
  source.SetStartTime(5000000);
  source.SetThreadCount(4);
  source.SetRecordingTime(20000000);
  source.SetOutputFormat("mp4");
  source.SetInputFormat("mpeg");
  source.VideoOptions().SetVideoDiscard(7);    // copied although not stored
  source.VideoOptions().SetFramePixFormat(3);  // likewise
  source.AudioOptions().SetBitrate(128000);
  source.SetAdvancedOption("maxrate", "1150000");
  source.MetaData().Add("title=T");
  source.StreamMaps().Add("0=1");
  source.FilterOptions().SetVideoFilters("negate");

  TAVConvertOptions target;
  // The target gets its own unpublished values, which must still be there after Assign.
  SetUnpublished(target, 50);
  target.Assign(source);

  ExpectUnpublished(target, 50);
  EXPECT_EQ(target.StartTime(), 5000000);
  EXPECT_EQ(target.ThreadCount(), 4);
  EXPECT_EQ(target.RecordingTime(), 20000000);
  EXPECT_EQ(target.OutputFormat(), "mp4");
  EXPECT_EQ(target.InputFormat(), "mpeg");
  EXPECT_EQ(target.VideoOptions().VideoDiscard(), 7);
  EXPECT_EQ(target.VideoOptions().FramePixFormat(), 3);
  EXPECT_EQ(target.AudioOptions().Bitrate(), 128000);
  // SetAdvancedOption stores the pair as one name=value line in CodecOptions.
  EXPECT_EQ(target.CodecOptions(), TStringList{"maxrate=1150000"});
  EXPECT_EQ(target.MetaData(), TStringList{"title=T"});
  EXPECT_EQ(target.StreamMaps(), TStringList{"0=1"});
  EXPECT_EQ(target.FilterOptions().VideoFilters(), "negate");
}

TEST_F(ConvertOptionsTest, ChosenFrameRateIsCopiedAndStored) {
  TConversionSettings request;
  const std::string unchosen = request.ToXml();
  // A request whose rate was never chosen writes no FrameRateSet element.
  EXPECT_EQ(unchosen.find("FrameRateSet"), std::string::npos) << "requests that leave the rate alone stay as they were";

  // 25/1 equals the default rate, so FrameRateSet being true below shows that the flag records the
  // choice, not a changed value.
  request.ConvertOptions().VideoOptions().ChooseFrameRate(25, 1);
  const TRational& rate = request.ConvertOptions().VideoOptions().FrameRate();
  EXPECT_EQ(rate.num(), 25);
  EXPECT_EQ(rate.den(), 1);
  TAVConvertOptions copy;
  copy.Assign(request.ConvertOptions());
  EXPECT_TRUE(copy.VideoOptions().FrameRateSet());
  const auto back = TConversionSettings::FromXml(request.ToXml());
  EXPECT_TRUE(back->ConvertOptions().VideoOptions().FrameRateSet());
  // Parsing the unchosen XML leaves the flag false.
  EXPECT_FALSE(TConversionSettings::FromXml(unchosen)->ConvertOptions().VideoOptions().FrameRateSet());
}

TEST_F(ConvertOptionsTest, AssignedSetsStayIndependent) {
  TAVConvertOptions a;
  a.MetaData().Add("title=A");
  a.CodecOptions().Add("g=12");
  a.VideoOptions().SetForceKeyFrames(TStringList{"0"});
  a.VideoOptions().SetIntraMatrix(Matrix(64));
  a.MuxerOptions().SetVideoBitstreamFilters(TStringList{"h264_mp4toannexb"});
  TAVConvertOptions b;
  b.Assign(a);

  a.MetaData().Add("artist=X");
  a.CodecOptions().Clear();
  a.VideoOptions().SetForceKeyFrames(TStringList{"0", "5"});
  // FrameRate() gives a modifiable rational; b keeping 25 shows Assign copied it rather than
  // sharing it.
  a.VideoOptions().FrameRate().Setnum(30000);
  a.VideoOptions().SetIntraMatrix(Matrix(64, 100));
  a.AudioOptions().SetBitrate(1);
  a.MuxerOptions().SetVideoBitstreamFilters(TStringList{});
  a.FilterOptions().SetVideoFilters("negate");

  EXPECT_EQ(b.MetaData(), TStringList{"title=A"});
  EXPECT_EQ(b.CodecOptions(), TStringList{"g=12"});
  EXPECT_EQ(b.VideoOptions().ForceKeyFrames(), TStringList{"0"});
  EXPECT_EQ(b.VideoOptions().FrameRate().num(), 25);
  EXPECT_EQ(b.VideoOptions().IntraMatrix(), Matrix(64));
  // The numeric matrix follows the copied list: Matrix(64) starts at 1.
  EXPECT_EQ(b.VideoOptions().Intra_Matrix()[0], 1);
  EXPECT_EQ(b.AudioOptions().Bitrate(), 0);
  EXPECT_EQ(b.MuxerOptions().VideoBitstreamFilters(), TStringList{"h264_mp4toannexb"});
  EXPECT_EQ(b.FilterOptions().VideoFilters(), "");

  // And the other way round.
  b.StreamMaps().Add("0=0");
  // A change to the target does not reach the source either.
  EXPECT_TRUE(a.StreamMaps().Empty());
}

TEST_F(ConvertOptionsTest, GroupSettersCopyInsteadOfSharing) {
  TAVConvertOptions o;
  TAudioOptions audio;
  audio.SetBitrate(64000);
  o.SetAudioOptions(audio);
  // Changing the argument after SetAudioOptions leaves the stored copy at 64000.
  audio.SetBitrate(1);
  EXPECT_EQ(o.AudioOptions().Bitrate(), 64000);

  TStringList meta{"title=x"};
  o.SetMetaData(meta);
  meta.Add("more=y");
  EXPECT_EQ(o.MetaData(), TStringList{"title=x"});
}

TEST_F(ConvertOptionsTest, AssignFromAnotherClassIsRefused) {
  TVideoOptions video;
  TAudioOptions audio;
  try {
    video.Assign(audio);
    FAIL() << "no error";
  } catch (const Error& e) {
    // The message names both classes, source first.
    EXPECT_STREQ(e.what(), "Cannot assign a TAudioOptions to a TVideoOptions");
  }
}

TEST_F(ConvertOptionsTest, AutoSampleFormatKeepsTheCurrentValue) {
  TAudioOptions a;
  a.SetAudioSampleFmt(sfS16);
  // sfAuto never overwrites the stored format; any other format does.
  a.SetAudioSampleFmt(sfAuto);
  EXPECT_EQ(a.AudioSampleFmt(), sfS16);
  a.SetAudioSampleFmt(sfFLT);
  EXPECT_EQ(a.AudioSampleFmt(), sfFLT);

  // So copying from a set that has no preference keeps the target's.
  TAudioOptions fresh;
  // fresh still holds sfAuto, so Assign from it leaves sfFLT in place.
  a.Assign(fresh);
  EXPECT_EQ(a.AudioSampleFmt(), sfFLT);
}

TEST_F(ConvertOptionsTest, AdvancedOptionKeepsOneLinePerName) {
  TAVConvertOptions o;
  o.SetAdvancedOption("maxrate", "1150000");
  // Setting the same name and value twice still leaves one line.
  o.SetAdvancedOption("maxrate", "1150000");
  EXPECT_EQ(o.CodecOptions(), TStringList{"maxrate=1150000"});

  o.SetAdvancedOption("bufsize", "2000000");
  // Names match regardless of case: the line stays in its position and takes the new spelling and
  // value.
  o.SetAdvancedOption("MaxRate", "900000");  // same name in another case: replaced in place
  EXPECT_EQ(o.CodecOptions(), (TStringList{"MaxRate=900000", "bufsize=2000000"}));

  o.SetAdvancedOption("maxrate", "");  // an empty value removes the line
  EXPECT_EQ(o.CodecOptions(), TStringList{"bufsize=2000000"});
  // None of these changes reports an error.
  EXPECT_TRUE(host.Errors().empty());
}

// Many lines at once (a profile's) give the list that setting them one by one, by searching the
// list for each name, gives.
TEST_F(ConvertOptionsTest, AdvancedOptionsAtOnceMatchTheLineByLineRule) {
  using Lines = std::vector<std::pair<std::string, std::string>>;
  // Reference model: append name=value when no line has the name, otherwise SetValue on the first
  // match. The list is taken by value, so each case starts from its own copy.
  auto line_by_line = [](TStringList list, const Lines& lines) {
    for (const auto& [key, value] : lines) {
      if (list.IndexOfName(key) < 0)
        list.Add(key + "=" + value);
      else
        list.SetValue(key, value);
    }
    return list;
  };
  Lines many;
  // 3000 lines over 500 names: i * 7 % 500 repeats each name six times, and every eleventh line (i
  // = 0, 11, 22…) has an empty value.
  for (int i = 0; i < 3000; ++i)
    many.emplace_back("o" + std::to_string(i * 7 % 500), i % 11 == 0 ? "" : std::to_string(i));
  const struct {
    TStringList before;
    Lines lines;
  } cases[] = {
      {{}, {{"g", "12"}, {"bf", "2"}, {"G", "15"}}},
      {{"g=1", "no name line", "G=2", "bf=3"}, {{"g", ""}, {"g", "5"}, {"g", ""}, {"g", ""}, {"g", "7"}}},
      {{"=x", "a=b=c"}, {{"", "y"}, {"a=b", "d"}, {"a", "e"}, {"a=b", "f"}}},
      {{"maxrate=1"}, {{"maxrate", ""}, {"maxrate", ""}, {"MaxRate", "2"}}},
      {{"o1=a", "o2=b"}, many},
  };
  for (const auto& c : cases) {
    TAVConvertOptions o;
    o.SetCodecOptions(c.before);
    o.SetAdvancedOptions(c.lines);
    EXPECT_EQ(o.CodecOptions(), line_by_line(c.before, c.lines)) << c.lines.size() << " lines";
  }
}

TEST_F(ConvertOptionsTest, MatrixOfWrongLengthIsRefusedAndTheStoredListKept) {
  TVideoOptions v;
  v.SetInterMatrix(Matrix(64, 10));
  ASSERT_TRUE(host.Errors().empty());

  // 63 elements: the error is reported and both the stored list and its numbers stay as they were.
  v.SetInterMatrix(Matrix(63));
  EXPECT_EQ(host.Errors(), std::vector<std::string>{"matrix element count should be equal 64"});
  EXPECT_EQ(v.InterMatrix(), Matrix(64, 10));
  EXPECT_EQ(v.Inter_Matrix()[0], 10);

  host.ClearBoxes();
  // On a matrix never set, a refused list leaves the list empty.
  v.SetIntraMatrix(Matrix(65));
  EXPECT_EQ(host.Errors(), std::vector<std::string>{"matrix element count should be equal 64"});
  EXPECT_TRUE(v.IntraMatrix().Empty());
}

TEST_F(ConvertOptionsTest, MatrixWithABadElementIsRefused) {
  for (const std::string bad :
       {"1.0", "abc", "", "12x", "1e3", "--5", "+-5", "5 5", "99999999999", "0", "-1", "256", "65537"}) {
    host.ClearBoxes();
    TVideoOptions v;
    v.SetIntraMatrix(Matrix(64, 10));
    TStringList m = Matrix(64);
    // The bad element sits in the middle, so the whole list is refused even though the earlier
    // elements are valid.
    m[40] = bad;
    v.SetIntraMatrix(m);
    EXPECT_EQ(host.Errors(), std::vector<std::string>{"Invalid matrix element"}) << "[" << bad << "]";
    EXPECT_EQ(v.IntraMatrix(), Matrix(64, 10)) << "[" << bad << "]";
  }
}

TEST_F(ConvertOptionsTest, MatrixValuesFromOneTo255AreStored) {
  TVideoOptions v;
  TStringList m = Matrix(64);
  m[0] = "255";
  // A $ prefix is read as hexadecimal ($20 is 32) and a leading + is accepted; the stored list
  // keeps the text as given.
  m[1] = "$20";
  m[2] = "+1";
  v.SetIntraMatrix(m);
  EXPECT_TRUE(host.Errors().empty());
  EXPECT_EQ(v.IntraMatrix(), m);
  EXPECT_EQ(v.Intra_Matrix()[0], 255);
  EXPECT_EQ(v.Intra_Matrix()[1], 32);
  EXPECT_EQ(v.Intra_Matrix()[2], 1);
  EXPECT_EQ(v.Intra_Matrix()[63], 64);

  // An empty list is accepted and leaves the numbers as they were.
  v.SetIntraMatrix(TStringList{});
  EXPECT_TRUE(host.Errors().empty());
  EXPECT_TRUE(v.IntraMatrix().Empty());
  EXPECT_EQ(v.Intra_Matrix()[63], 64);
}

TEST_F(ConvertOptionsTest, PassOutsideZeroToTwoIsRefused) {
  TVideoOptions v;
  v.SetPass(2);
  EXPECT_EQ(v.Pass(), 2);
  EXPECT_TRUE(host.Errors().empty());
  // Both 3 and -1 are refused with the same message, and the earlier pass is kept.
  for (int bad : {3, -1}) {
    host.ClearBoxes();
    v.SetPass(bad);
    EXPECT_EQ(v.Pass(), 2);
    EXPECT_EQ(host.Errors(), std::vector<std::string>{"pass number can be only 0, 1 or 2"});
  }
  v.SetPass(0);
  EXPECT_EQ(v.Pass(), 0);
}

// A stored request, a profile or a program may ask for any number; the codecs never get more
// than 64 threads, and a negative count means the libraries' choice.
TEST_F(ConvertOptionsTest, ThreadCountsStayWithinTheirRange) {
  // The encoders' count also takes -1: the encoder library chooses.
  struct Case {
    int asked;
    int kept;
    int encoder_kept;
  };
  // ThreadCount is clamped to 0..64, with negatives giving 0; EncoderThreadCount is clamped to
  // -1..64, with negatives giving -1.
  for (const Case c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{64, 64, 64}, Case{65, 64, 64}, Case{100000, 64, 64},
                       Case{-1, 0, -1}, Case{-2147483647 - 1, 0, -1}}) {
    TAVConvertOptions o;
    o.SetThreadCount(c.asked);
    o.SetEncoderThreadCount(c.asked);
    EXPECT_EQ(o.ThreadCount(), c.kept) << c.asked;
    EXPECT_EQ(o.EncoderThreadCount(), c.encoder_kept) << c.asked;

    TConversionSettings s;
    s.ConvertOptions().SetThreadCount(7);
    s.ConvertOptions().SetEncoderThreadCount(5);
    // The XML is written with 7 and 5, then each number is replaced by the asked value, so reading
    // must apply the same clamping.
    std::string xml = s.ToXml();
    for (const std::string name : {"ThreadCount>", "EncoderThreadCount>"}) {
      const std::string value = std::to_string(name[0] == 'T' ? 7 : 5);
      // The leading '<' keeps <ThreadCount> from matching inside <EncoderThreadCount>, and the
      // distinct values 7 and 5 tell the two apart. The replacement starts just after the closing
      // '>' and covers the one digit.
      const size_t at = xml.find("<" + name + value + "<");
      ASSERT_NE(at, std::string::npos) << xml;
      xml.replace(at + 1 + name.size(), value.size(), std::to_string(c.asked));
    }
    const auto read = TConversionSettings::FromXml(xml);
    EXPECT_EQ(read->ConvertOptions().ThreadCount(), c.kept) << xml;
    EXPECT_EQ(read->ConvertOptions().EncoderThreadCount(), c.encoder_kept) << xml;
  }
}

}  // namespace

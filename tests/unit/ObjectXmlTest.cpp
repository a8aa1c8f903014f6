// The stored (XML) form of a conversion request: layout, value rules, reading and bad input.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <locale>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "host/RecordingHost.h"
#include "support/Printers.h"
#include "tasks/ConversionSettings.h"
#include "tasks/ObjectXml.h"
#include "util/Error.h"

using namespace tidefin;

namespace {

// Each test gets a RecordingHost installed through ScopedHost for its whole run, so anything the
// code under test reports to the host is captured and can be checked with host.Errors() or
// host.Warnings().
class ObjectXmlTest : public ::testing::Test {
 protected:
  RecordingHost host;  // the matrix and pass setters report through the host
  // Members are built in declaration order and destroyed in reverse, so host exists before
  // ScopedHost installs it and outlives it when ScopedHost is torn down.
  ScopedHost scoped{host};
};

// Builds count consecutive decimal strings starting at first; for example, Numbers(64, 8) gives
// "8" through "71", which is why entry 63 of the read-back intra matrix is expected to be 71.
TStringList Numbers(int count, int first) {
  TStringList l;
  for (int i = 0; i < count; ++i) l.Add(std::to_string(first + i));
  return l;
}

// A request with every stored property away from its default.
void MakeBusy(TConversionSettings& s) {
  // Holds a space, angle brackets, an ampersand and double quotes, so the writer must escape XML
  // markup and the reader must restore the exact text; the round trip below checks this by hand.
  s.SetSourceFile("/media/in put/<clip> & \"x\".vob");
  s.SetSourceType(stDvd);
  s.SetDvdDriver("/dev/sr0");
  s.SetDvdTitle(3);
  s.SetDvdChapter(2);
  s.SetDvdThrough(5);
  s.SetDvdAngle(1);
  s.SetDvdVolume("MY DISC");
  // Holds bytes outside ASCII, which must pass through writing and reading unchanged.
  s.SetTargetFile("/out/\xE8\xA7\x86\xE9\xA2\x91.mp4");
  s.SetProfile("IPhone H264 Video");
  s.SetCategoryId(7);
  // Duration and SourceFileSize are set away from zero so their elements appear; at their defaults
  // neither is written.
  s.SetDuration(5025.44);
  // 4700000000 is beyond the 32-bit integer range, so the value must go through the Int64 path
  // intact.
  s.SetSourceFileSize(4700000000);
  TAVConvertOptions& o = s.ConvertOptions();
  o.SetStartTime(10000000);
  o.SetThreadCount(4);
  o.SetRecordingTime(20000000);
  TAudioOptions& a = o.AudioOptions();
  a.SetAudioChannels(2);
  a.SetAudioVolume(512);
  a.SetAudioSampleRate(44100);
  a.SetAudioSyncMethod(1);
  a.SetAudioDisable(true);
  a.SetAudioSampleFmt(sfFLT);
  a.SetAudioStreamCopy(true);
  a.SetEncoderAudioCodecName("aac");
  a.SetAudioCodecTag(0x6134706d);
  a.SetAudioLanguage("eng");
  a.SetAudioQScale(3.5f);
  a.SetAudioDriftThreshold(0.25f);
  a.SetBitrate(128000);
  a.SetMaxFrames(1000);
  a.SetDecoderAudioCodecName("ac3");
  TSubtitleOptions& t = o.SubtitleOptions();
  t.SetSubtitleLanguage("chi");
  t.SetSubtitleCodecName("mov_text");
  t.SetSubtitleDisable(true);
  t.SetSubtitleStreamCopy(true);
  t.SetSubtitleCodecTag(5);
  TVideoOptions& v = o.VideoOptions();
  v.SetFrameWidth(320);
  v.SetFrameHeight(240);
  v.SetEncoderVideoCodecName("libx264");
  v.SetVideoDisable(true);
  v.SetVideoGlobalHeader(1);
  v.SetVideoStreamCopy(true);
  v.SetVideoCodecTag(0x31637661);
  v.SetIntraDcPrecision(9);
  v.SetIntraOnly(true);
  v.SetSameQuality(true);
  v.SetVideoRcOverrideString("0,100,2");
  v.SetVideoQscale(2.5f);
  v.SetTopFieldFirst(1);
  v.SetVideoSyncMethod(2);
  v.SetForceFPS(true);
  // Both matrices get 64 entries, starting at 8 and 16, so the two lists differ entry by entry.
  v.SetIntraMatrix(Numbers(64, 8));
  v.SetInterMatrix(Numbers(64, 16));
  v.SetFrameAspectRatio(16.0f / 9);
  v.SetMeThreshold(3);
  v.SetDeinterlace(true);
  v.SetPass(1);
  v.SetMaxFrames(500);
  v.SetBitrate(1000000);
  // 30000/1001 differs from the 25/1 default in both parts, so FrameRate is written with both num
  // and den.
  v.SetFrameRate(TRational(30000, 1001));
  v.SetDecoderVideoCodecName("h264");
  v.SetVideoLanguage("jpn");
  v.SetForceKeyFrames(TStringList{"0", "2.5"});
  TMuxerOptions& m = o.MuxerOptions();
  m.SetMuxMaxDelay(0.3f);
  m.SetMuxPreload(0.44f);
  m.SetAudioBitstreamFilters(TStringList{"aac_adtstoasc"});
  m.SetSubtitleBitstreamFilters(TStringList{"noise", "dump_extra"});
  m.SetVideoBitstreamFilters(TStringList{"h264_mp4toannexb"});
  o.GrabOptions().SetVideoChannel(1);
  o.GrabOptions().SetVideoStandard("pal");
  o.GrabOptions().SetInputSync(true);
  o.SetMetaData(TStringList{"title=A & B", "comment=<x>"});
  // The empty middle line is not written, but the Count restores it, so the list must read back
  // with all three lines.
  o.SetCodecOptions(TStringList{"maxrate=1150000", "", "bufsize=2000000"});
  o.SetOutputFormat("mp4");
  o.SetInputFormat("mpeg");
  // A filter graph with colons, brackets, semicolons and a space in a path, kept as one string.
  o.FilterOptions().SetVideoFilters("movie=0:png:/a b.png [logo];[in][logo] overlay=10:10 [out]");
  o.SetStreamMaps(TStringList{"0=1", "0=0"});
}

// Compares every published property of two objects, recursively, naming the first difference.
void ExpectSameStored(const TPersistent& a, const TPersistent& b, const std::string& path = "") {
  // Properties are listed from a and read from b as well, so both objects must be of the same
  // class first; a failed ASSERT only returns from this helper.
  ASSERT_EQ(a.ClassName(), b.ClassName());
  // Integer, Int64, Boolean and Enumeration properties are compared by ordinal, strings and lists
  // by value, floats exactly, and objects by recursion.
  for (const PropInfo& p : a.Published()) {
    const std::string name = path + p.name;
    switch (p.kind) {
      case PropKind::Integer:
      case PropKind::Int64:
      case PropKind::Boolean:
      case PropKind::Enumeration:
        EXPECT_EQ(p.get_ord(a), p.get_ord(b)) << name;
        break;
      case PropKind::String:
        EXPECT_EQ(p.get_str(a), p.get_str(b)) << name;
        break;
      case PropKind::Single:
      case PropKind::Double:
        // Exact equality, not a tolerance: a round trip must give back the very same float or
        // double.
        EXPECT_EQ(p.get_float(a), p.get_float(b)) << name;
        break;
      case PropKind::Object:
        // Recursing with the dotted prefix makes a failure name the full path, such as
        // ConvertOptions.AudioOptions.Bitrate.
        ExpectSameStored(p.get_obj(a), p.get_obj(b), name + ".");
        break;
      case PropKind::Strings:
        EXPECT_EQ(p.get_list(a), p.get_list(b)) << name;
        break;
    }
  }
}

// Returns the element names of the direct children in document order, so the comparisons check
// order as well as presence.
std::vector<std::string> ChildNames(pugi::xml_node node) {
  std::vector<std::string> names;
  for (pugi::xml_node c : node.children()) names.push_back(c.name());
  return names;
}

// Pins the exact text for a near-default request: no declaration and no whitespace, a data root
// with PropFormat="node", a class element, then properties in declaration order. Empty strings,
// zero floats, a ThreadCount of 1 and a 25/1 FrameRate are left out. Empty lists become a
// self-closing element with Count="0". AudioDriftThreshold and MuxMaxDelay are single-precision
// defaults widened to double and written with 15 significant digits.
TEST_F(ObjectXmlTest, FileRequestHasTheExactStoredForm) {
  TConversionSettings s;
  s.SetSourceFile("/v/a.avi");
  s.SetTargetFile("/o/a.mp4");
  s.SetProfile("IPhone");
  s.SetCategoryId(1);
  const std::string expected =
      "<data PropFormat=\"node\"><TConversionSettings>"
      "<SourceFile>/v/a.avi</SourceFile><SourceType>stFile</SourceType>"
      "<DvdTitle>0</DvdTitle><DvdChapter>0</DvdChapter><DvdThrough>0</DvdThrough>"
      "<DvdAngle>0</DvdAngle><TargetFile>/o/a.mp4</TargetFile><Profile>IPhone</Profile>"
      "<CategoryId>1</CategoryId><ConvertOptions>"
      "<RecordingTime>9223372036854775807</RecordingTime>"
      "<AudioOptions><AudioChannels>0</AudioChannels><AudioVolume>256</AudioVolume>"
      "<AudioSampleRate>0</AudioSampleRate><AudioSyncMethod>0</AudioSyncMethod>"
      "<AudioDisable>0</AudioDisable><AudioSampleFmt>sfAuto</AudioSampleFmt>"
      "<AudioStreamCopy>0</AudioStreamCopy><AudioCodecTag>0</AudioCodecTag>"
      "<AudioQScale>-99999</AudioQScale><AudioDriftThreshold>0.100000001490116</AudioDriftThreshold>"
      "<Bitrate>0</Bitrate></AudioOptions>"
      "<SubtitleOptions><SubtitleDisable>0</SubtitleDisable>"
      "<SubtitleStreamCopy>0</SubtitleStreamCopy><SubtitleCodecTag>0</SubtitleCodecTag>"
      "</SubtitleOptions>"
      "<VideoOptions><FrameWidth>0</FrameWidth><FrameHeight>0</FrameHeight>"
      "<VideoDisable>0</VideoDisable><VideoGlobalHeader>0</VideoGlobalHeader>"
      "<VideoStreamCopy>0</VideoStreamCopy><VideoCodecTag>0</VideoCodecTag>"
      "<IntraOnly>0</IntraOnly><SameQuality>0</SameQuality><TopFieldFirst>-1</TopFieldFirst>"
      "<VideoSyncMethod>-1</VideoSyncMethod><ForceFPS>0</ForceFPS>"
      "<IntraMatrix Count=\"0\"/><InterMatrix Count=\"0\"/><MeThreshold>0</MeThreshold>"
      "<Deinterlace>0</Deinterlace><Pass>0</Pass><MaxFrames>2147483647</MaxFrames>"
      "<Bitrate>0</Bitrate><ForceKeyFrames Count=\"0\"/></VideoOptions>"
      "<MuxerOptions><MuxMaxDelay>0.699999988079071</MuxMaxDelay><MuxPreload>0.5</MuxPreload>"
      "<AudioBitstreamFilters Count=\"0\"/><SubtitleBitstreamFilters Count=\"0\"/>"
      "<VideoBitstreamFilters Count=\"0\"/></MuxerOptions>"
      "<GrabOptions><VideoChannel>0</VideoChannel><InputSync>0</InputSync></GrabOptions>"
      "<MetaData Count=\"0\"/><CodecOptions Count=\"0\"/><StreamMaps Count=\"0\"/>"
      "</ConvertOptions></TConversionSettings></data>";
  // The whole text is compared, so any reordering, extra whitespace or changed number format fails
  // here.
  EXPECT_EQ(s.ToXml(), expected);

  // And it reads back to the same request.
  const auto back = TConversionSettings::FromXml(expected);
  // Reading the pinned text must give a request equal to the one that wrote it.
  ExpectSameStored(*back, s);
}

// Uses the busy request so that every optional element is present, then checks each group's
// children against its declaration order.
TEST_F(ObjectXmlTest, ElementsFollowTheDeclarationOrder) {
  TConversionSettings s;
  MakeBusy(s);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(s.ToXml().c_str()));
  const pugi::xml_node root = doc.child("data").child("TConversionSettings");
  EXPECT_EQ(ChildNames(root),
            (std::vector<std::string>{"SourceFile", "SourceType", "DvdDriver", "DvdTitle",
                                      "DvdChapter", "DvdThrough", "DvdAngle", "DvdVolume",
                                      "TargetFile", "Profile", "CategoryId", "ConvertOptions",
                                      "Duration", "SourceFileSize"}));
  const pugi::xml_node o = root.child("ConvertOptions");
  EXPECT_EQ(ChildNames(o),
            (std::vector<std::string>{"StartTime", "ThreadCount", "RecordingTime", "AudioOptions",
                                      "SubtitleOptions", "VideoOptions", "MuxerOptions",
                                      "GrabOptions", "MetaData", "CodecOptions", "OutputFormat",
                                      "InputFormat", "FilterOptions", "StreamMaps"}));
  EXPECT_EQ(ChildNames(o.child("AudioOptions")),
            (std::vector<std::string>{
                "AudioChannels", "AudioVolume", "AudioSampleRate", "AudioSyncMethod",
                "AudioDisable", "AudioSampleFmt", "AudioStreamCopy", "EncoderAudioCodecName",
                "AudioCodecTag", "AudioLanguage", "AudioQScale", "AudioDriftThreshold", "Bitrate",
                "MaxFrames", "DecoderAudioCodecName"}));
  EXPECT_EQ(ChildNames(o.child("SubtitleOptions")),
            (std::vector<std::string>{"SubtitleLanguage", "SubtitleCodecName", "SubtitleDisable",
                                      "SubtitleStreamCopy", "SubtitleCodecTag"}));
  EXPECT_EQ(ChildNames(o.child("VideoOptions")),
            (std::vector<std::string>{
                "FrameWidth", "FrameHeight", "EncoderVideoCodecName", "VideoDisable",
                "VideoGlobalHeader", "VideoStreamCopy", "VideoCodecTag", "IntraDcPrecision",
                "IntraOnly", "SameQuality", "VideoRcOverrideString", "VideoQscale",
                "TopFieldFirst", "VideoSyncMethod", "ForceFPS", "IntraMatrix", "InterMatrix",
                "FrameAspectRatio", "MeThreshold", "Deinterlace", "Pass", "MaxFrames", "Bitrate",
                "FrameRate", "DecoderVideoCodecName", "VideoLanguage", "ForceKeyFrames"}));
  // FrameRate is stored as a nested element with num and den children, not as one text value.
  EXPECT_EQ(ChildNames(o.child("VideoOptions").child("FrameRate")),
            (std::vector<std::string>{"num", "den"}));
  EXPECT_EQ(ChildNames(o.child("MuxerOptions")),
            (std::vector<std::string>{"MuxMaxDelay", "MuxPreload", "AudioBitstreamFilters",
                                      "SubtitleBitstreamFilters", "VideoBitstreamFilters"}));
  EXPECT_EQ(ChildNames(o.child("GrabOptions")),
            (std::vector<std::string>{"VideoChannel", "VideoStandard", "InputSync"}));
  EXPECT_EQ(ChildNames(o.child("FilterOptions")), std::vector<std::string>{"VideoFilters"});
}

// Writes, reads, compares every stored property, checks a few values by hand, then writes again;
// the second text must equal the first.
TEST_F(ObjectXmlTest, BusyRequestRoundTripsFieldByField) {
  TConversionSettings s;
  MakeBusy(s);
  const std::string xml = s.ToXml();
  const auto back = TConversionSettings::FromXml(xml);
  ExpectSameStored(*back, s);
  // A few values checked by hand, beyond the property tables.
  EXPECT_EQ(back->SourceFile(), "/media/in put/<clip> & \"x\".vob");
  EXPECT_EQ(back->SourceType(), stDvd);
  EXPECT_EQ(back->ConvertOptions().AudioOptions().AudioSampleFmt(), sfFLT);
  EXPECT_EQ(back->ConvertOptions().VideoOptions().FrameRate().num(), 30000);
  // Entry 63 of the intra matrix from Numbers(64, 8) is 8 + 63 = 71.
  EXPECT_EQ(back->ConvertOptions().VideoOptions().Intra_Matrix()[63], 71);
  EXPECT_FLOAT_EQ(back->ConvertOptions().MuxerOptions().MuxPreload(), 0.44f);
  EXPECT_EQ(back->ConvertOptions().CodecOptions(),
            (TStringList{"maxrate=1150000", "", "bufsize=2000000"}));
  // Reading and writing again must give identical text, so the write is stable across a round
  // trip.
  EXPECT_EQ(back->ToXml(), xml);
  // The matrix and pass setters report through the host, so an empty error list means the
  // read-back matrices and pass were accepted.
  EXPECT_TRUE(host.Errors().empty());
}

TEST_F(ObjectXmlTest, TextsWithLineBreaksAndBlanksRoundTripByteForByte) {
  // Characters a reader would normalise (a carriage return becomes a line feed) or might drop.
  const std::string texts[] = {
      "a\rb.mp4", "a\r\nb.mp4", "a\nb.mp4",         "a\tb.mp4",
      "\r",       "\r\r\n\n",   " lead and trail ", "end\r",
  };
  // Each text goes into a plain string property, a prefixed one, a list line and a string inside a
  // nested group, so all three storage paths are covered.
  for (const std::string& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    TConversionSettings s;
    s.SetSourceFile(text);
    s.SetTargetFile("T" + text);
    s.ConvertOptions().MetaData().Add("title=" + text);
    s.ConvertOptions().FilterOptions().SetVideoFilters("drawtext=text=" + text);
    const std::string xml = s.ToXml();
    // Writing a carriage return as a character reference is what keeps an XML reader from turning
    // it into a line feed.
    EXPECT_EQ(xml.find('\r'), std::string::npos) << "a carriage return is written as a reference";
    const auto back = TConversionSettings::FromXml(xml);
    EXPECT_EQ(back->SourceFile(), text);
    EXPECT_EQ(back->TargetFile(), "T" + text);
    EXPECT_EQ(back->ConvertOptions().MetaData()[0], "title=" + text);
    EXPECT_EQ(back->ConvertOptions().FilterOptions().VideoFilters(), "drawtext=text=" + text);
  }
  // A carriage return stored as it is (by an earlier writer) is kept too.
  const auto raw = TConversionSettings::FromXml(
      "<data PropFormat=\"node\"><TConversionSettings><SourceFile>x\ry\r\nz</SourceFile>"
      "</TConversionSettings></data>");
  // The reader keeps a raw carriage return and a CRLF pair as they are instead of normalising them
  // to a line feed.
  EXPECT_EQ(raw->SourceFile(), "x\ry\r\nz");
}

// Empty DVD text properties are not written at all, while the DVD number fields, CategoryId and
// SourceType are written even at 0 or at their first value.
TEST_F(ObjectXmlTest, FileRequestStoresNoDvdTextsButAllDvdNumbers) {
  TConversionSettings s;
  s.SetSourceFile("/v/a.avi");
  const std::string xml = s.ToXml();
  EXPECT_EQ(xml.find("DvdDriver"), std::string::npos);
  EXPECT_EQ(xml.find("DvdVolume"), std::string::npos);
  for (const char* e : {"<DvdTitle>0</DvdTitle>", "<DvdChapter>0</DvdChapter>",
                        "<DvdThrough>0</DvdThrough>", "<DvdAngle>0</DvdAngle>",
                        "<CategoryId>0</CategoryId>", "<SourceType>stFile</SourceType>"})
    EXPECT_NE(xml.find(e), std::string::npos) << e;
}

// ThreadCount is written only when it is not 1. A missing element resets it to 1, so reading over
// a target set to 8 gives 1, not 8.
TEST_F(ObjectXmlTest, ThreadCountIsStoredOnlyWhenNotOne) {
  TConversionSettings s;
  EXPECT_EQ(s.ToXml().find("ThreadCount"), std::string::npos);
  TConversionSettings target;
  target.ConvertOptions().SetThreadCount(8);
  // ReadObjectXml reads into an existing object, whereas FromXml builds a new one; this is what
  // lets the test see whether the old value survives.
  ReadObjectXml(target, s.ToXml());
  EXPECT_EQ(target.ConvertOptions().ThreadCount(), 1);  // the default, not the old value

  s.ConvertOptions().SetThreadCount(4);
  EXPECT_NE(s.ToXml().find("<ThreadCount>4</ThreadCount>"), std::string::npos);
  EXPECT_EQ(TConversionSettings::FromXml(s.ToXml())->ConvertOptions().ThreadCount(), 4);
}

// List lines are written as elements named l plus their index, and empty lines are skipped.
// Count="3" with only l0 and l2 reads back as "g=12", "", "bf=2".
TEST_F(ObjectXmlTest, ListLinesKeepTheirIndexAndEmptyLinesAreCounted) {
  TConversionSettings s;
  s.ConvertOptions().SetCodecOptions(TStringList{"g=12", "", "bf=2"});
  const std::string xml = s.ToXml();
  EXPECT_NE(xml.find("<CodecOptions Count=\"3\"><l0>g=12</l0><l2>bf=2</l2></CodecOptions>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(TConversionSettings::FromXml(xml)->ConvertOptions().CodecOptions(),
            (TStringList{"g=12", "", "bf=2"}));
}

// A count says how many lines a list had, the lines held say what they were: a list never grows
// beyond its last line held, and lines outside the count or with names the writer does not make
// are not lines.
TEST_F(ObjectXmlTest, ListCountsAreCheckedAgainstTheLinesHeld) {
  // The cases work as follows. Count 10000000 with no lines gives an empty list. l0 and l3 under a
  // huge count give four lines with two empty gaps. A line l2 past Count 2 is dropped. l01, l-1,
  // lx, bare l and the second l1 are ignored, so the first l1 ("b") wins and L2 counts. An index
  // too large to parse yields no line.
  const struct {
    const char* list;
    TStringList expected;
  } cases[] = {
      {"<CodecOptions Count=\"10000000\"/>", {}},
      {"<CodecOptions Count=\"2147483647\"><l0>g=12</l0><l3>bf=2</l3></CodecOptions>", {"g=12", "", "", "bf=2"}},
      {"<CodecOptions Count=\"2\"><l0>g=12</l0><l1>bf=2</l1><l2>past the count</l2></CodecOptions>",
       {"g=12", "bf=2"}},
      {"<CodecOptions Count=\"5\"><l1>b</l1><l01>zero-led</l01><l-1>neg</l-1><lx>x</lx><l>none</l><l1>again</l1>"
       "<L2>c</L2></CodecOptions>",
       {"", "b", "c"}},
      {"<CodecOptions Count=\"2147483647\"><l99999999999999999999999>far</l99999999999999999999999></CodecOptions>",
       {}},
  };
  for (const auto& c : cases) {
    const std::string xml =
        std::string("<data PropFormat=\"node\"><TConversionSettings><ConvertOptions>") + c.list +
        "</ConvertOptions></TConversionSettings></data>";
    // A fresh default request for each case, so no case sees another's lines.
    TConversionSettings s;
    ReadObjectXml(s, xml);
    EXPECT_EQ(s.ConvertOptions().CodecOptions(), c.expected) << c.list;
  }
}

// A zero float is not written, and a missing float element reads as zero: the target's 99.5 and 3
// are overwritten, not kept.
TEST_F(ObjectXmlTest, ZeroFloatsAreLeftOutAndReadAsZero) {
  TConversionSettings s;
  EXPECT_EQ(s.ToXml().find("Duration"), std::string::npos);
  TConversionSettings target;
  target.SetDuration(99.5);
  target.ConvertOptions().VideoOptions().SetVideoQscale(3);
  ReadObjectXml(target, s.ToXml());
  EXPECT_EQ(target.Duration(), 0.0);
  EXPECT_EQ(target.ConvertOptions().VideoOptions().VideoQscale(), 0.0f);
}

// 0.44f widened to double is 0.43999999761581421, which at 15 significant digits is
// 0.439999997615814, not "0.44".
TEST_F(ObjectXmlTest, SinglePrecisionValuesAreWidenedBeforeFormatting) {
  TConversionSettings s;
  s.ConvertOptions().MuxerOptions().SetMuxPreload(0.44f);
  EXPECT_NE(s.ToXml().find("<MuxPreload>0.439999997615814</MuxPreload>"), std::string::npos);
}

// Each part of FrameRate is written only when it differs from 25/1, and a missing part reads back
// as 25 or 1. For example, 25/2 stores only den, and 30/1 stores only num.
TEST_F(ObjectXmlTest, FrameRateElementOnlyHoldsWhatDiffersFromTwentyFiveOverOne) {
  const struct {
    int num, den;
    const char* stored;  // nullptr: no FrameRate element at all
  } cases[] = {
      {25, 1, nullptr},
      {30000, 1001, "<FrameRate><num>30000</num><den>1001</den></FrameRate>"},
      {25, 2, "<FrameRate><den>2</den></FrameRate>"},
      {30, 1, "<FrameRate><num>30</num></FrameRate>"},
  };
  for (const auto& c : cases) {
    TConversionSettings s;
    s.ConvertOptions().VideoOptions().SetFrameRate(TRational(c.num, c.den));
    const std::string xml = s.ToXml();
    if (c.stored) {
      EXPECT_NE(xml.find(c.stored), std::string::npos) << xml;
    } else {
      EXPECT_EQ(xml.find("FrameRate"), std::string::npos) << xml;
    }
    const auto back = TConversionSettings::FromXml(xml);
    EXPECT_EQ(back->ConvertOptions().VideoOptions().FrameRate().num(), c.num);
    EXPECT_EQ(back->ConvertOptions().VideoOptions().FrameRate().den(), c.den);
  }
}

// Element names, the Count attribute, the PropFormat attribute and its value, list line names and
// enumeration names are all matched without regard to case.
TEST_F(ObjectXmlTest, NamesAreMatchedWithoutRegardToCase) {
  TConversionSettings s;
  ReadObjectXml(s,
                "<DATA propformat=\"NODE\"><tconversionsettings><targetfile>/out/x.mp4</targetfile>"
                "<sourcetype>STDVD</sourcetype><convertoptions><threadcount>3</threadcount>"
                "<codecoptions count=\"2\"><L1>b=1</L1></codecoptions>"
                "</convertoptions></tconversionsettings></DATA>");
  EXPECT_EQ(s.TargetFile(), "/out/x.mp4");
  EXPECT_EQ(s.SourceType(), stDvd);
  EXPECT_EQ(s.ConvertOptions().ThreadCount(), 3);
  EXPECT_EQ(s.ConvertOptions().CodecOptions(), (TStringList{"", "b=1"}));
}

// Sets a global C++ locale with a comma decimal point and dot grouping in threes, and tries a
// comma-decimal C locale too. Writing and reading must still use a point and no grouping: 1234567
// must not become "1.234.567".
TEST_F(ObjectXmlTest, FloatsUseAPointWhateverTheLocale) {
  struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  // std::locale::global returns the previous global locale, which is kept so it can be restored.
  const std::locale old_global = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  // The name returned by setlocale is copied into a std::string, since the next setlocale call may
  // overwrite the buffer it points to.
  const std::string old_c = std::setlocale(LC_ALL, nullptr);
  bool c_locale_switched = false;
  // Locale names vary between systems, so several spellings are tried and the first one installed
  // wins.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"})
    if (std::setlocale(LC_ALL, name)) {
      c_locale_switched = true;
      break;
    }

  TConversionSettings s;
  s.SetDuration(1234.5);
  s.SetSourceFileSize(1234567);
  s.ConvertOptions().MuxerOptions().SetMuxPreload(0.44f);
  const std::string xml = s.ToXml();
  const auto back = TConversionSettings::FromXml(xml);

  // Both locales are restored right after the conversion, so only ToXml and FromXml run under the
  // changed settings.
  std::setlocale(LC_ALL, old_c.c_str());
  std::locale::global(old_global);

  EXPECT_NE(xml.find("<Duration>1234.5</Duration>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<MuxPreload>0.439999997615814</MuxPreload>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<SourceFileSize>1234567</SourceFileSize>"), std::string::npos) << xml;
  EXPECT_EQ(back->Duration(), 1234.5);
  EXPECT_FLOAT_EQ(back->ConvertOptions().MuxerOptions().MuxPreload(), 0.44f);
  // Without a comma-decimal C locale on the machine only the C++ locale half is exercised.
  RecordProperty("comma_c_locale", c_locale_switched ? "yes" : "not installed");
}

// Values get 15 significant digits with trailing zeros dropped. 0.00001 stays in fixed form, but
// 0.000001 becomes 1E-6. 123456789012345 stays fixed, while 1e15 becomes 1E15, with an upper-case
// E, no plus sign and no exponent padding. Rounding can carry into the next power:
// 9.999999999999999e14 rounds to 1E15, and 99999.999999999999 becomes 100000.
TEST(FormatGeneralFloat, FifteenDigitsFixedOrExponentForm) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.5, "0.5"},
      {50, "50"},
      {-2.5, "-2.5"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {static_cast<double>(0.1f), "0.100000001490116"},
      {0.00001, "0.00001"},
      {0.000001, "1E-6"},
      {-0.0000015, "-1.5E-6"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1.5e20, "1.5E20"},
      {99999.999999999999, "100000"},
      {9.999999999999999e14, "1E15"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatGeneralFloat(c.value), c.text) << c.value;
}

// ---- reading what the writer did not produce ----

TEST_F(ObjectXmlTest, MissingClassElementLeavesTheObjectAlone) {
  TConversionSettings s;
  MakeBusy(s);
  const std::string before = s.ToXml();
  ReadObjectXml(s, "<data PropFormat=\"node\"><TSomethingElse><SourceFile>x</SourceFile></TSomethingElse></data>");
  EXPECT_EQ(s.ToXml(), before);

  // A bare data element gives a request equal to a newly constructed one.
  const auto fresh = TConversionSettings::FromXml("<data/>");
  TConversionSettings constructed;
  ExpectSameStored(*fresh, constructed);
}

// Shows what a missing element does by kind. Strings become empty and floats zero. ThreadCount and
// MaxFrames return to their declared defaults. Other ordinals and Int64 values keep their current
// values. An empty AudioOptions applies these rules inside the group, while the absent
// VideoOptions group is left entirely as it was.
TEST_F(ObjectXmlTest, MissingOrdinalKeepsTheObjectsValue) {
  TConversionSettings s;
  MakeBusy(s);
  ReadObjectXml(s,
                "<data PropFormat=\"node\"><TConversionSettings><SourceFile>a</SourceFile>"
                "<ConvertOptions><AudioOptions/></ConvertOptions></TConversionSettings></data>");
  EXPECT_EQ(s.SourceFile(), "a");
  EXPECT_EQ(s.DvdTitle(), 3);
  EXPECT_EQ(s.CategoryId(), 7);
  EXPECT_EQ(s.SourceType(), stDvd);
  EXPECT_EQ(s.TargetFile(), "");                      // strings: empty
  EXPECT_EQ(s.Duration(), 0.0);                       // floats: zero
  EXPECT_EQ(s.SourceFileSize(), 4700000000);          // Int64: unchanged
  const TAVConvertOptions& o = s.ConvertOptions();
  EXPECT_EQ(o.ThreadCount(), 1);                      // declared default
  EXPECT_EQ(o.StartTime(), 10000000);                 // Int64: unchanged
  EXPECT_EQ(o.AudioOptions().MaxFrames(), 2147483647);  // declared default
  EXPECT_EQ(o.AudioOptions().Bitrate(), 128000);
  EXPECT_EQ(o.AudioOptions().AudioCodecTag(), 0x6134706d);
  EXPECT_TRUE(o.AudioOptions().AudioStreamCopy());
  EXPECT_EQ(o.AudioOptions().AudioSampleFmt(), sfFLT);
  EXPECT_EQ(o.AudioOptions().EncoderAudioCodecName(), "");
  EXPECT_EQ(o.VideoOptions().Bitrate(), 1000000);     // group element absent: unchanged
}

// A hand-written request naming only its files is a new request with those files.
TEST_F(ObjectXmlTest, ShortHandWrittenRequestReadsAsANewOne) {
  // There is no PropFormat attribute, and AudioOptions comes after VideoOptions, against
  // declaration order; both are accepted.
  const auto read = TConversionSettings::FromXml(
      "<data><TConversionSettings><SourceFile>in.mp4</SourceFile><TargetFile>out.mkv</TargetFile>"
      "<ConvertOptions><VideoOptions><EncoderVideoCodecName>mpeg4</EncoderVideoCodecName></VideoOptions>"
      "<AudioOptions><Bitrate>96000</Bitrate></AudioOptions></ConvertOptions></TConversionSettings></data>");
  TConversionSettings expected;
  expected.SetSourceFile("in.mp4");
  expected.SetTargetFile("out.mkv");
  expected.ConvertOptions().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  expected.ConvertOptions().AudioOptions().SetBitrate(96000);
  // Floating values are left out when zero, so a missing one reads as zero.
  expected.ConvertOptions().AudioOptions().SetAudioQScale(0);
  expected.ConvertOptions().AudioOptions().SetAudioDriftThreshold(0);
  ExpectSameStored(*read, expected);
}

// Every bad input must throw Error and leave the busy request exactly as it was, even though the
// head sets SourceFile to "/changed" before the fault. The cases cover empty text, text that is
// not XML, unclosed elements, PropFormat auto in any case, integers with junk, empty or just past
// the 32-bit limit, an Int64 in exponent form or past its limit, booleans other than 0 or 1,
// unknown enumeration names, a non-numeric Count, a comma decimal and a line index far beyond the
// text.
TEST_F(ObjectXmlTest, BadInputRaisesItsMessageAndChangesNothing) {
  const std::string head = "<data PropFormat=\"node\"><TConversionSettings><SourceFile>/changed</SourceFile>";
  const std::string tail = "</TConversionSettings></data>";
  const struct {
    std::string text;
    std::string message;  // empty: any message
  } cases[] = {
      {"", ""},
      {"not xml at all", ""},
      {head + "<TargetFile>x</TargetFile>", ""},
      {"<data PropFormat=\"auto\"><TConversionSettings/></data>", "Auto PropFormat not allowed here."},
      {"<data PropFormat=\"AUTO\"><TConversionSettings/></data>", "Auto PropFormat not allowed here."},
      {head + "<DvdTitle>12a</DvdTitle>" + tail, "Invalid integer value (12a)."},
      {head + "<DvdTitle></DvdTitle>" + tail, "Invalid integer value ()."},
      {head + "<DvdTitle>2147483648</DvdTitle>" + tail, "Invalid integer value (2147483648)."},
      {head + "<CategoryId>9223372036854775808</CategoryId>" + tail, "Invalid integer value (9223372036854775808)."},
      {head + "<ConvertOptions><VideoOptions><VideoDisable>yes</VideoDisable></VideoOptions>"
              "</ConvertOptions>" + tail,
       "Invalid boolean value (yes)."},
      {head + "<ConvertOptions><GrabOptions><InputSync>2</InputSync></GrabOptions></ConvertOptions>" +
           tail,
       "Invalid boolean value (2)."},
      {head + "<ConvertOptions><VideoOptions><Deinterlace>true</Deinterlace></VideoOptions>"
              "</ConvertOptions>" + tail,
       "Invalid boolean value (true)."},
      {head + "<SourceFileSize>1e5</SourceFileSize>" + tail, "Invalid int64 value (1e5)."},
      {head + "<SourceFileSize>9223372036854775808</SourceFileSize>" + tail,
       "Invalid int64 value (9223372036854775808)."},
      {head + "<SourceType>stFloppy</SourceType>" + tail, "Invalid property element: stFloppy"},
      {head + "<ConvertOptions><AudioOptions><AudioSampleFmt>sfS24</AudioSampleFmt></AudioOptions>"
              "</ConvertOptions>" + tail,
       "Invalid property element: sfS24"},
      {head + "<ConvertOptions><StreamMaps Count=\"x\"/></ConvertOptions>" + tail,
       "Invalid integer value (x)."},
      {head + "<Duration>1,5</Duration>" + tail, "'1,5' is not a valid floating point value"},
      // A line numbered far beyond any list a text of this size can stand for.
      {head + "<ConvertOptions><CodecOptions Count=\"2147483647\"><l2000000000>far</l2000000000></CodecOptions>"
              "</ConvertOptions>" + tail,
       "Invalid property element: l2000000000"},
  };
  // A fresh busy request for each case, so a case that changed something cannot hide behind an
  // earlier one.
  for (const auto& c : cases) {
    TConversionSettings s;
    MakeBusy(s);
    const std::string before = s.ToXml();
    try {
      ReadObjectXml(s, c.text);
      // Reached only if ReadObjectXml returned without throwing.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const Error& e) {
      if (!c.message.empty()) {
        EXPECT_EQ(e.what(), c.message) << c.text;
      }
    }
    // The written text stands in for every stored property: any change made before the error would
    // show as a difference.
    EXPECT_EQ(s.ToXml(), before) << "changed by " << c.text;
  }
  // Faults are raised as exceptions only and are not also reported to the host as errors.
  EXPECT_TRUE(host.Errors().empty());
}

// Every third prefix of a valid text, and copies with one character replaced by markup, a letter
// or a NUL byte at every seventh place, are read. Only Error is caught, so any other exception or
// a crash fails the test.
TEST_F(ObjectXmlTest, DamagedTextNeverCrashes) {
  TConversionSettings busy;
  MakeBusy(busy);
  const std::string xml = busy.ToXml();
  // Every cut of the text, and the text with one character replaced at a spread of places.
  for (size_t n = 0; n < xml.size(); n += 3) {
    TConversionSettings s;
    try {
      ReadObjectXml(s, std::string_view(xml).substr(0, n));
    } catch (const Error&) {
    }
  }
  for (size_t i = 0; i < xml.size(); i += 7) {
    for (char c : {'<', '>', '"', '&', 'x', '\0'}) {
      std::string damaged = xml;
      damaged[i] = c;
      TConversionSettings s;
      try {
        ReadObjectXml(s, damaged);
      } catch (const Error&) {
      }
    }
  }
  // Marks the test as passed explicitly, since its only checks are that no crash or stray
  // exception occurred.
  SUCCEED();
}

}  // namespace

namespace {

// Paths are dotted and case-insensitive, and values are parsed by the same rules as the stored
// form. A list value is comma-separated, with double quotes around an item that holds a space; the
// quotes are removed.
TEST_F(ObjectXmlTest, PropertyPathsSetValuesAsTheStoredFormParsesThem) {
  TAVConvertOptions o;
  SetPropertyByPath(o, "VideoOptions.FrameRate.num", "30");
  SetPropertyByPath(o, "threadcount", "4");
  SetPropertyByPath(o, "AudioOptions.AudioSampleFmt", "sfS16");
  SetPropertyByPath(o, "MuxerOptions.MuxPreload", "0.25");
  SetPropertyByPath(o, "CodecOptions", "g=12,\"x264opts=a b\"");
  EXPECT_EQ(o.VideoOptions().FrameRate().num(), 30);
  EXPECT_EQ(o.ThreadCount(), 4);
  EXPECT_EQ(o.AudioOptions().AudioSampleFmt(), sfS16);
  EXPECT_FLOAT_EQ(o.MuxerOptions().MuxPreload(), 0.25f);
  EXPECT_EQ(o.CodecOptions(), (TStringList{"g=12", "x264opts=a b"}));

  const struct {
    const char* path;
    const char* value;
    const char* message;
  } bad[] = {
      {"NoSuchThing", "1", "Unknown property: NoSuchThing"},
      {"VideoOptions", "1", "Unknown property: VideoOptions"},
      {"ThreadCount.x", "1", "Unknown property: ThreadCount.x"},
      {"ProgramID", "1", "Unknown property: ProgramID"},  // not a stored property
      {"ThreadCount", "four", "Invalid integer value (four)."},
      {"VideoOptions.VideoDisable", "maybe", "Invalid boolean value (maybe)."},
  };
  // Each bad path or value must throw Error with exactly the given message, whether the path names
  // a group, continues past a plain property or is not stored.
  for (const auto& b : bad) {
    try {
      SetPropertyByPath(o, b.path, b.value);
      ADD_FAILURE() << "no error for " << b.path;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
  // Failed sets change nothing: ThreadCount stays 4 after "four", and VideoDisable stays false
  // after "maybe".
  EXPECT_EQ(o.ThreadCount(), 4);
  EXPECT_FALSE(o.VideoOptions().VideoDisable());
}

}  // namespace

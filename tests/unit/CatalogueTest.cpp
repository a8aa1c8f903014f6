// The built-in catalogue and the profile file: counts, categories, the rows given in full, the
// lookups, and the custom profiles saved and read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/AVConverter.h"
#include "host/RecordingHost.h"
#include "profiles/Catalogue.h"
#include "profiles/IniFile.h"
#include "profiles/ProfileFile.h"
#include "support/TempDir.h"
#include "util/Error.h"

using namespace tidefin;

namespace {

namespace fs = std::filesystem;

// Each test gets a freshly loaded catalogue, a recording host installed for the length of the
// test, and a scratch folder for profile files.
class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest() { LoadCatalogue(list); }

  std::vector<std::string> Descriptions() const {
    std::vector<std::string> d;
    for (int i = 0; i < list.Count(); ++i) d.push_back(list.Profiles(i).Description());
    return d;
  }

  // Looks a profile up by description and optional category and returns it as a custom audio
  // profile. The row table below reaches video rows this way too, so video profiles pass this
  // cast. A missing profile fails the EXPECT and then throws, which ends the test instead of
  // dereferencing null.
  TAVCustomAudioProfile& Custom(const std::string& description, const std::string& category = "") {
    TAVProfile* p = FindProfile(list, description, category);
    EXPECT_NE(p, nullptr) << description;
    auto* c = dynamic_cast<TAVCustomAudioProfile*>(p);
    if (!c) throw std::runtime_error("not a custom profile: " + description);
    return *c;
  }

  RecordingHost host;
  ScopedHost scoped{host};
  TAVProfileList list;
  test::TempDir scratch_;
};

TEST_F(CatalogueTest, HoldsTheProfilesOfEachClass) {
  // 146 = 126 custom profiles (115 video and 11 audio) plus 20 target and picture profiles.
  ASSERT_EQ(list.Count(), 146);
  std::map<std::string, int> classes;
  for (int i = 0; i < list.Count(); ++i) ++classes[std::string(list.Profiles(i).ClassName())];
  EXPECT_EQ(classes, (std::map<std::string, int>{{"TAVCustomVideoProfile", 115},
                                                 {"TAVCustomAudioProfile", 11},
                                                 {"TAVImageProfile", 6},
                                                 {"TAVVcdProfile", 4},
                                                 {"TAVSVcdProfile", 4},
                                                 {"TAVDvProfile", 4},
                                                 {"TAVDvdProfile", 1},
                                                 {"TAVDv50Profile", 1}}));
  const std::vector<std::string> all = Descriptions();
  // The first six are the generic target and picture entries: they have no category and are never
  // offered in a category listing.
  const std::vector<std::string> first_six(all.begin(), all.begin() + 6);
  EXPECT_EQ(first_six, (std::vector<std::string>{"VCD", "DV", "DV50", "DVD", "SVCD", "Image Sequence Profile"}));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(list.Profiles(i).Category(), "");
    EXPECT_FALSE(IsOffered(list, list.Profiles(i)));
  }
  // Every built-in video profile has pass 0.
  for (int i = 0; i < list.Count(); ++i)
    if (auto* v = dynamic_cast<TAVCustomVideoProfile*>(&list.Profiles(i))) {
      EXPECT_EQ(v->Pass(), 0) << v->Description();
    }
}

TEST_F(CatalogueTest, OffersEachCategoryItsProfiles) {
  const std::vector<std::pair<std::string, int>> counts = {
      {"视频", 22},  {"HD Video", 26}, {"音频", 8},  {"Mobile", 3}, {"MP4", 2},          {"MP3", 3},
      {"AVI", 3},    {"Flash Video", 5}, {"Images", 5}, {"IPad", 2}, {"IPhone", 5},      {"IPod", 18},
      {"Zune", 3},   {"PSP", 3},       {"PS3", 3},    {"Xbox", 2},  {"Windows Mobile", 7}, {"Android Phone", 4},
      {"Apple TV", 6}, {"VCD", 7},     {"DV", 3}};
  ASSERT_EQ(list.Categories().Count(), counts.size());
  int offered = 0;
  for (size_t i = 0; i < counts.size(); ++i) {
    EXPECT_EQ(list.Categories()[i], counts[i].first);
    EXPECT_EQ(ProfilesInCategory(list, counts[i].first).size(), static_cast<size_t>(counts[i].second))
        << counts[i].first;
    offered += counts[i].second;
  }
  // 140 offered = 146 minus the six uncategorised profiles at the front; counting IsOffered over
  // the whole list gives the same total.
  EXPECT_EQ(offered, 140);
  int offered_by_list = 0;
  for (int i = 0; i < list.Count(); ++i) offered_by_list += IsOffered(list, list.Profiles(i)) ? 1 : 0;
  EXPECT_EQ(offered_by_list, 140);

  // One of the two Xbox rows spells its category "XBox".
  const std::vector<TAVProfile*> xbox = ProfilesInCategory(list, "Xbox");
  ASSERT_EQ(xbox.size(), 2u);
  EXPECT_EQ(xbox[0]->Category(), "Xbox");
  EXPECT_EQ(xbox[1]->Category(), "XBox");
  EXPECT_EQ(ProfilesInCategory(list, "xbox").size(), 2u);

  // The members of a category come in catalogue order: these are the first and last rows of the
  // video category.
  const std::vector<TAVProfile*> video = ProfilesInCategory(list, "视频");
  EXPECT_EQ(video.front()->Description(), "DVD MPEG TS(PAL) (*.vob)");
  EXPECT_EQ(video.back()->Description(), "SWF - SWF Format (*.swf)");
  const std::vector<TAVProfile*> dv = ProfilesInCategory(list, "DV");
  // The description contains two blanks, and the lookup compares it as written.
  EXPECT_EQ(dv[2]->Description(), "DV  Film (*.dv)");
}

// The rows given in full.
struct FullRow {
  const char* description;
  const char* category;
  bool video;
  const char* extension;
  int rate;
  TCustomAudioEncoder audio;
  TCustomAudioChannels channels;
  double audio_kbps;
  TCustomAVFormat format;
  std::vector<std::string> options;
  // Video-only fields; audio rows leave them at their defaults, and the loop never checks those
  // rows against them.
  int width = 0;
  int height = 0;
  TCustomVideoEncoder video_encoder = TCustomVideoEncoder::H263;
  TCustomFrameRate frame_rate = TCustomFrameRate::rOriginal;
  int video_kbps = 0;
  TAVAspectRatio aspect = TAVAspectRatio::AR_NONE;
};

TEST_F(CatalogueTest, RowsGivenInFullHaveTheirValues) {
  using AE = TCustomAudioEncoder;
  using VE = TCustomVideoEncoder;
  using F = TCustomAVFormat;
  using R = TCustomFrameRate;
  using Ch = TCustomAudioChannels;
  // The five option lines shared by IPhone MPEG4 Video and its television and wide-screen
  // versions.
  const std::vector<std::string> iphone = {"maxrate=1000000", "qmin=3", "qmax=5", "bufsize=4096k", "g=300"};
  const FullRow rows[] = {
      {"AAC Audio", "音频", false, ".mp4", 48000, AE::AAC, Ch::stereo2, 128, F::F_NONE, {}},
      {"MP3 Audio", "音频", false, ".mp3", 48000, AE::MP3, Ch::stereo2, 192, F::F_NONE, {}},
      {"MP3 128 (*.mp3)", "MP3", false, ".mp3", 44100, AE::MP3, Ch::stereo2, 128, F::F_NONE, {}},
      {"AMR - Adaptive Multi-Rate (*.amr)", "音频", false, ".amr", 8000, AE::AMR_NB, Ch::mono1, 7.4, F::F_NONE, {}},
      {"3GPP", "Mobile", true, ".3gp", 8000, AE::AMR_NB, Ch::mono1, 12.2, F::F_3GP, {}, 176, 144, VE::H263,
       R::rOriginal, 128},
      {"3GPP2", "Mobile", true, ".3g2", 16000, AE::AAC, Ch::stereo2, 32, F::F_3GP2, {"flags=bitexact"}, 176, 144,
       VE::MPEG4, R::r1499, 192},
      {"IPhone H264 Video", "IPhone", true, ".mp4", 48000, AE::AAC, Ch::stereo2, 128, F::F_MP4, {}, 480, 320, VE::H264,
       R::r2997, 1000, TAVAspectRatio::AR4_3},
      {"IPhone MPEG4 Video", "IPhone", true, ".mp4", 48000, AE::AAC, Ch::stereo2, 128, F::F_MP4, iphone, 480, 320,
       VE::MPEG4, R::r2997, 1000, TAVAspectRatio::AR4_3},
      {"DVD MPEG TS(PAL) (*.vob)", "视频", true, ".vob", 48000, AE::AC3, Ch::stereo2, 448, F::F_DVD, {}, 0, 0,
       VE::MPEG2VIDEO, R::r25, 6000},
      {"PS3 1080 HD Video", "PS3", true, ".mp4", 48000, AE::AAC, Ch::stereo2, 128, F::F_NONE, {}, 1920, 1080, VE::H264,
       R::r2997, 35000},
      {"Gphone H.264/MPEG4 AVC Video (*.mp4)", "Android Phone", true, ".mp4", 32000, AE::AAC, Ch::stereo2, 96,
       F::F_NONE, {}, 320, 0, VE::H264, R::r2397, 768},
      {"Xbox360 WMV HD Video (*.wmv)", "HD Video", true, ".wmv", 44100, AE::WMAV2, Ch::stereo2, 128, F::F_NONE, {},
       1280, 720, VE::WMV2, R::rOriginal, 4000},
      {"FLV - Flash Video Format (*.flv)", "视频", true, ".flv", 44100, AE::MP3, Ch::stereo2, 64, F::F_FLV, {}, 0, 0,
       VE::FLV, R::r1499, 512},
  };
  for (const FullRow& r : rows) {
    SCOPED_TRACE(r.description);
    // Looked up within the row's category, because some descriptions appear in more than one
    // category.
    TAVCustomAudioProfile& p = Custom(r.description, r.category);
    EXPECT_EQ(p.Category(), r.category);
    EXPECT_EQ(p.Extension(), r.extension);
    EXPECT_EQ(p.SampleRate(), r.rate);
    EXPECT_EQ(p.AudioEncoder(), r.audio);
    EXPECT_EQ(p.AudioChannels(), r.channels);
    // Audio bit rates can be fractional (7.4 and 12.2 for the AMR rows), hence the double
    // comparison.
    EXPECT_DOUBLE_EQ(p.AudioBitrate(), r.audio_kbps);
    EXPECT_EQ(p.Format(), r.format);
    EXPECT_EQ(p.Options().Lines(), r.options);
    auto* v = dynamic_cast<TAVCustomVideoProfile*>(&p);
    // Whether the profile is a video profile must match the row before any video field is read.
    ASSERT_EQ(v != nullptr, r.video);
    if (!v) continue;
    EXPECT_EQ(v->FrameWidth(), r.width);
    EXPECT_EQ(v->FrameHeight(), r.height);
    EXPECT_EQ(v->VideoEncoder(), r.video_encoder);
    EXPECT_EQ(v->FrameRate(), r.frame_rate);
    EXPECT_EQ(v->VideoBitrate(), r.video_kbps);
    EXPECT_EQ(v->FrameAspectRatio(), r.aspect);
  }
}

TEST_F(CatalogueTest, OnlyTheIPhoneMpeg4And3Gpp2RowsCarryOptions) {
  std::vector<std::string> with_options;
  for (int i = 0; i < list.Count(); ++i)
    if (auto* p = dynamic_cast<TAVCustomAudioProfile*>(&list.Profiles(i)); p && !p->Options().Empty())
      with_options.push_back(p->Description() + ": " + p->Options().CommaText());
  const std::string iphone = ": maxrate=1000000,qmin=3,qmax=5,bufsize=4096k,g=300";
  EXPECT_EQ(with_options, (std::vector<std::string>{
                              "3GPP2: flags=bitexact", "3GPP2 High Quality: flags=bitexact", "IPhone MPEG4 Video" + iphone,
                              "IPhone MPEG4 Television Video" + iphone, "IPhone MPEG4 Wide Screen Video" + iphone}));
}

TEST_F(CatalogueTest, PictureAndTargetRowsHaveTheirTypesAndNorms) {
  struct Picture {
    const char* description;
    const char* extension;
    TAVImageType type;
  };
  // The generic Image Sequence Profile differs from the numbered sequences by its plain ".bmp"
  // extension.
  const Picture pictures[] = {{"JPEG Sequence", "1.jpg", TAVImageType::jpeg},
                              {"GIF Sequence", "1.gif", TAVImageType::gif},
                              {"PNG Sequence", "1.png", TAVImageType::png},
                              {"BMP Sequence", "1.bmp", TAVImageType::bitmap},
                              {"TIFF Sequence", "1.tif", TAVImageType::tiff},
                              {"Image Sequence Profile", ".bmp", TAVImageType::bitmap}};
  for (const Picture& p : pictures) {
    auto* image = dynamic_cast<TAVImageProfile*>(FindProfile(list, p.description));
    ASSERT_NE(image, nullptr) << p.description;
    EXPECT_EQ(image->Extension(), p.extension);
    EXPECT_EQ(image->ImageType(), p.type);
  }
  struct Target {
    const char* description;
    const char* class_name;
    const char* extension;
    TAVTarget target;
  };
  // The five generic targets are PAL; the named NTSC and Film rows carry their own norm.
  const Target targets[] = {
      {"VCD", "TAVVcdProfile", ".mpg", TAVTarget::pal},        {"SVCD", "TAVSVcdProfile", ".mpg", TAVTarget::pal},
      {"DVD", "TAVDvdProfile", ".vob", TAVTarget::pal},        {"DV", "TAVDvProfile", ".dv", TAVTarget::pal},
      {"DV50", "TAVDv50Profile", ".dv", TAVTarget::pal},       {"SVCD NTSC (*.mpg)", "TAVSVcdProfile", ".mpg", TAVTarget::ntsc},
      {"SVCD Film (*.mpg)", "TAVSVcdProfile", ".mpg", TAVTarget::film}, {"VCD PAL (*.mpg)", "TAVVcdProfile", ".mpg", TAVTarget::pal},
      {"VCD NTSC (*.mpg)", "TAVVcdProfile", ".mpg", TAVTarget::ntsc},  {"DV  Film (*.dv)", "TAVDvProfile", ".dv", TAVTarget::film},
  };
  for (const Target& t : targets) {
    auto* p = dynamic_cast<TAVTargetProfile*>(FindProfile(list, t.description));
    ASSERT_NE(p, nullptr) << t.description;
    EXPECT_EQ(p->ClassName(), t.class_name);
    EXPECT_EQ(p->Extension(), t.extension);
    EXPECT_EQ(p->Target(), t.target) << t.description;
  }
}

TEST_F(CatalogueTest, FindProfileTakesTheFirstMatchInCatalogueOrder) {
  TAVProfile* divx = FindProfile(list, "DivX Video (*.avi)");
  ASSERT_NE(divx, nullptr);
  EXPECT_EQ(divx->Category(), "视频");
  // The category argument ignores case ("avi" finds "AVI") and selects the second DivX row instead
  // of the first one in catalogue order.
  TAVProfile* in_avi = FindProfile(list, "DivX Video (*.avi)", "avi");
  ASSERT_NE(in_avi, nullptr);
  EXPECT_EQ(in_avi->Category(), "AVI");
  EXPECT_NE(divx, in_avi);
  // Blanks at the ends and letter case are forgiven when nothing matches exactly.
  TAVProfile* mkv = FindProfile(list, "matroska video (*.mkv)");
  ASSERT_NE(mkv, nullptr);
  // The stored description keeps its leading blank and its capitals.
  EXPECT_EQ(mkv->Description(), " Matroska Video (*.MKV)");
  EXPECT_EQ(FindProfile(list, "XBox360 MCE HD MPEG2 Video", "Xbox")->Category(), "XBox");
  EXPECT_EQ(FindProfile(list, "No Such Profile"), nullptr);
  // A description outside the given category is not found, even though it exists in another
  // category.
  EXPECT_EQ(FindProfile(list, "3GPP", "IPod"), nullptr);
}

TEST_F(CatalogueTest, EveryProfileAppliesWithoutComplaint) {
  for (int i = 0; i < list.Count(); ++i) {
    // A fresh converter for each profile, so that options from one profile do not carry into the
    // next.
    TAVConverter conv(&host);
    TAVProfile& p = list.Profiles(i);
    EXPECT_TRUE(p.ApplyToConverter(conv)) << p.Description();
    for (const std::string& line : conv.ConvertOptions().CodecOptions()) {
      // Each option line is split at its first "="; the library must accept every key and value,
      // which it shows by returning 0.
      const size_t eq = line.find('=');
      EXPECT_EQ(conv.SetLibraryOption(line.substr(0, eq), line.substr(eq + 1)), 0) << p.Description() << ": " << line;
    }
  }
  EXPECT_TRUE(host.Errors().empty());
}

// ---- the profile file ----

TEST_F(CatalogueTest, NoProfileFileChangesNothing) {
  const fs::path& dir = scratch_.Path();
  // A missing file is not an error and leaves the catalogue as it was loaded.
  LoadProfiles(list, dir / kProfileFileName);
  EXPECT_EQ(list.Count(), 146);
  // LoadProfileList builds the catalogue and reads the folder's profile file in one step, giving
  // the same 146 profiles and 21 categories.
  std::unique_ptr<TAVProfileList> started = LoadProfileList(dir);
  EXPECT_EQ(started->Count(), 146);
  EXPECT_EQ(started->Categories().Count(), 21u);
}

TEST_F(CatalogueTest, SavedProfilesComeBackAfterTheBuiltInTargetsAndPictures) {
  const fs::path& dir = scratch_.Path();
  // The user edits: one profile deleted, one added, one changed.
  list.DeleteProfile(*FindProfile(list, "MP3 Audio"));
  auto added = std::make_unique<TAVCustomVideoProfile>();
  added->SetDescription("New Video Profile");
  added->SetCategory("视频");
  added->SetPass(2);
  added->SetFrameAspectRatio(TAVAspectRatio::AR4_3);
  list.AddProfile(std::move(added));
  Custom("AAC Audio").SetSampleRate(44100);
  std::vector<std::string> custom_before;
  for (int i = 0; i < list.Count(); ++i)
    if (IsCustomProfile(list.Profiles(i))) custom_before.push_back(list.Profiles(i).Description());
  ASSERT_EQ(custom_before.size(), 126u);
  SaveProfiles(list, dir / kProfileFileName);

  std::unique_ptr<TAVProfileList> again = LoadProfileList(dir);
  // Reloading puts the 20 non-custom profiles first, followed by the saved custom ones in their
  // saved order.
  ASSERT_EQ(again->Count(), 20 + 126);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(IsCustomProfile(again->Profiles(i))) << i;
  std::vector<std::string> custom_after;
  for (int i = 20; i < again->Count(); ++i) custom_after.push_back(again->Profiles(i).Description());
  EXPECT_EQ(custom_after, custom_before);
  auto* aac = dynamic_cast<TAVCustomAudioProfile*>(FindProfile(*again, "AAC Audio"));
  ASSERT_NE(aac, nullptr);
  EXPECT_EQ(aac->SampleRate(), 44100);
  // The class comes back as well: an audio profile is not read back as a video profile.
  EXPECT_EQ(dynamic_cast<TAVCustomVideoProfile*>(aac), nullptr);
  auto* back = dynamic_cast<TAVCustomVideoProfile*>(FindProfile(*again, "New Video Profile"));
  ASSERT_NE(back, nullptr);
  // The pass and aspect ratio set on the new profile are not restored; they come back as 0 and
  // AR_NONE.
  EXPECT_EQ(back->Pass(), 0);
  EXPECT_EQ(back->FrameAspectRatio(), TAVAspectRatio::AR_NONE);
  // Descriptions with blanks at their ends, Chinese text and option lines survive.
  EXPECT_NE(FindProfile(*again, "DVD MPEG2 PS(NTSC)(*.vob) "), nullptr);
  EXPECT_EQ(FindProfile(*again, " Matroska Video (*.MKV)")->Description(), " Matroska Video (*.MKV)");
  // The 22 built-in rows of the video category plus the one added above.
  EXPECT_EQ(ProfilesInCategory(*again, "视频").size(), 23u);
  EXPECT_EQ(dynamic_cast<TAVCustomAudioProfile*>(FindProfile(*again, "IPhone MPEG4 Video"))->Options().Count(), 5u);
}

TEST_F(CatalogueTest, ProfileCountZeroRemovesEveryCustomProfile) {
  const fs::path& dir = scratch_.Path();
  {
    std::ofstream f(dir / kProfileFileName);
    // The zero count wins over the leftover entry: nothing is read, and every built-in custom
    // profile is removed, leaving only the 20 others.
    f << "[Profile]\nProfileCount=0\nDescription0=Left over\nIsVideo0=1\n";
  }
  LoadProfiles(list, dir / kProfileFileName);
  EXPECT_EQ(list.Count(), 20);
  for (int i = 0; i < list.Count(); ++i) EXPECT_FALSE(IsCustomProfile(list.Profiles(i)));
}

// A file that cannot say how many profiles it holds, or says more than it holds, costs no built-in
// profile it does not replace, and the user hears about it.
TEST_F(CatalogueTest, ProfileFilesThatHoldLessThanTheyCountKeepTheBuiltInProfiles) {
  std::vector<std::string> built_in;
  for (int i = 0; i < list.Count(); ++i)
    if (IsCustomProfile(list.Profiles(i))) built_in.push_back(list.Profiles(i).Description());
  ASSERT_EQ(built_in.size(), 126u);
  // The built-in custom profiles from index `first` onward, for cases where file entries replace
  // the leading ones.
  const auto built_in_from = [&](size_t first) {
    return std::vector<std::string>(built_in.begin() + static_cast<std::ptrdiff_t>(first), built_in.end());
  };
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> custom;  // the custom profiles afterwards, in list order
    std::string warning;              // "" = none
  };
  // An entry with index n replaces the nth built-in custom profile, and an index past the
  // built-ins adds a profile at the end. "Description00" is not read as index 0. Worked: a count
  // of 3 with entries 0 and 2 gives A, the second built-in and C, plus a warning that one built-in
  // takes a missing entry's place. When every counted entry is present, entries and built-ins
  // beyond the count are dropped.
  const Case cases[] = {
      {"empty", "", built_in, "holds no profile count that can be read"},
      {"garbage", std::string("\x7f\x01" "ELF\n\xff\xfe=\n[[[\nProfileCount\n"), built_in,
       "holds no profile count that can be read"},
      {"count is not a number", "[Profile]\nProfileCount=many\nDescription0=Mine\n", built_in,
       "holds no profile count that can be read"},
      {"huge count", "[Profile]\nProfileCount=2147483647\nDescription0=Mine\n",
       join({"Mine"}, built_in_from(1)), "lists 2147483647 profiles but holds 1 of them; built-in profiles take the place of 125"},
      {"gap", "[Profile]\nProfileCount=3\nDescription0=A\nDescription2=C\n", {"A", built_in[1], "C"},
       "lists 3 profiles but holds 2 of them; built-in profiles take the place of 1 "},
      {"entry far beyond the built-in ones",
       "[Profile]\nProfileCount=9223372036854775807\nDescription2000000000=Far\nDescription00=Not an index\n",
       join(built_in, {"Far"}), "holds 1 of them; built-in profiles take the place of 126 "},
      {"all held", "[Profile]\nProfileCount=2\nDescription0=A\nDescription1=B\nDescription7=Stale\n", {"A", "B"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.ClearBoxes();
    TAVProfileList read;
    LoadCatalogue(read);
    const fs::path file = scratch_ / kProfileFileName;
    // Binary mode writes the bytes exactly as given, including any that are not valid text.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
    LoadProfiles(read, file);
    std::vector<std::string> custom;
    int others = 0;
    for (int i = 0; i < read.Count(); ++i) {
      if (IsCustomProfile(read.Profiles(i)))
        custom.push_back(read.Profiles(i).Description());
      else
        ++others;
    }
    // The target and picture profiles are never touched by the file.
    EXPECT_EQ(others, 20);
    EXPECT_EQ(custom, c.custom);
    const std::vector<RecordingHost::Box> boxes = host.Boxes();
    if (c.warning.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "Warning");
      // The warning box names the file as well as the problem.
      EXPECT_NE(boxes[0].text.find(c.warning), std::string::npos) << boxes[0].text;
      EXPECT_NE(boxes[0].text.find(file.string()), std::string::npos) << boxes[0].text;
    }
  }
}

TEST_F(CatalogueTest, SavingKeepsOtherKeysAndReadingStopsAtTheCount) {
  const fs::path& dir = scratch_.Path();
  const fs::path file = dir / kProfileFileName;
  {
    std::ofstream f(file);
    // The file starts with a key in another section and a stale profile entry; saving must leave
    // both in place.
    f << "[Other]\nKeep=yes\n[Profile]\nDescription500=stale\n";
  }
  TAVProfileList small;
  auto p = std::make_unique<TAVCustomAudioProfile>();
  p->SetDescription("\"Quoted\"");
  p->Options().Add("x264opts=a b");
  small.AddProfile(std::move(p));
  // The target profile in the list is not written, so the saved count is 1.
  small.AddProfile(std::make_unique<TAVVcdProfile>());
  SaveProfiles(small, file);

  const TIniFile ini(file);
  EXPECT_EQ(ini.ReadString("Other", "Keep", ""), "yes");
  EXPECT_EQ(ini.ReadString("Profile", "Description500", ""), "stale");
  EXPECT_EQ(ini.ReadInteger("Profile", "ProfileCount", -1), 1);
  // IsVideo0 is written as false for the audio profile; the default of true would show if the key
  // were missing.
  EXPECT_FALSE(ini.ReadBool("Profile", "IsVideo0", true));
  EXPECT_FALSE(ini.ValueExists("Profile", "Description1"));

  TAVProfileList read;
  // A built-in custom profile in the list being read is replaced by the file's entry, not kept
  // beside it.
  read.AddProfile(std::make_unique<TAVCustomVideoProfile>());  // built-in custom: replaced
  LoadProfiles(read, file);
  ASSERT_EQ(read.Count(), 1);
  auto& back = dynamic_cast<TAVCustomAudioProfile&>(read.Profiles(0));
  // The quotes in the description and the blank inside the option line come back unchanged.
  EXPECT_EQ(back.Description(), "\"Quoted\"");
  EXPECT_EQ(back.Options(), (TStringList{"x264opts=a b"}));
}

TEST_F(CatalogueTest, AnUnwritableFolderIsReportedWithTheSystemsMessage) {
  const fs::path& dir = scratch_.Path();
  // A regular file where a folder is expected makes the save fail, and the Error text includes the
  // profile file's name.
  const fs::path blocker = dir / "file";
  std::ofstream(blocker) << "x";
  try {
    SaveProfiles(list, blocker / kProfileFileName);
    FAIL() << "saved below a file";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(kProfileFileName), std::string::npos) << e.what();
  }
}

}  // namespace

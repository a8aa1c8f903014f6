// Profiles in the tool: `profiles [--category NAME] [--json]` lists them with the options each one
// produces, and `--profile NAME [--category NAME]` on `convert` and `request` applies one.
#include "ProfileCommand.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "Extensions.h"
#include "JsonText.h"
#include "Suggest.h"
#include "UserConfiguration.h"
#include "engine/AVConverter.h"
#include "profiles/Catalogue.h"
#include "profiles/ProfileFile.h"
#include "tasks/Configuration.h"
#include "tasks/ObjectXml.h"
#include "util/Error.h"
#include "util/Text.h"

namespace tidefin::cli {

namespace {

// One option the profile set: its property path (or "CodecOptions") and its value.
struct OptionValue {
  // A dotted path such as VideoOptions.FramePixFormat, which Differences builds from nested
  // property names.
  std::string path;
  std::string value;
};

// The published properties of `applied` whose values differ from `fresh`, as path=value.
void Differences(const TPersistent& applied, const TPersistent& fresh, const std::string& prefix,
                 std::vector<OptionValue>& out) {
  // Walks applied's published properties and reads the same property from fresh, so both must be
  // of the same class; nested objects recurse with the path plus a dot.
  const PropList& props = applied.Published();
  for (const PropInfo& p : props) {
    const std::string path = prefix + p.name;
    switch (p.kind) {
      case PropKind::Object:
        Differences(p.get_obj(applied), p.get_obj(fresh), path + ".", out);
        break;
      case PropKind::String:
        if (p.get_str(applied) != p.get_str(fresh)) out.push_back({path, p.get_str(applied)});
        break;
      case PropKind::Single:  // shortest text of the single-precision value: 0.44, not 0.439999997615814
        if (p.get_float(applied) != p.get_float(fresh))
          out.push_back({path, fmt::format("{}", static_cast<float>(p.get_float(applied)))});
        break;
      case PropKind::Double:
        if (p.get_float(applied) != p.get_float(fresh)) out.push_back({path, FormatGeneralFloat(p.get_float(applied))});
        break;
      case PropKind::Strings:
        // CodecOptions is skipped here, and OptionsOf reports its lines separately.
        if (p.name != "CodecOptions" && !(p.get_list(applied) == p.get_list(fresh)))
          out.push_back({path, p.get_list(applied).CommaText()});
        break;
      case PropKind::Enumeration: {
        const int64_t v = p.get_ord(applied);
        if (v == p.get_ord(fresh)) break;
        // Uses the enumeration's name when the ordinal indexes enum_names, else the number: 7 with
        // five names prints "7".
        const bool named = v >= 0 && static_cast<size_t>(v) < p.enum_names.size();
        out.push_back({path, named ? std::string(p.enum_names[static_cast<size_t>(v)]) : std::to_string(v)});
        break;
      }
      case PropKind::Boolean:
        if (p.get_ord(applied) != p.get_ord(fresh)) out.push_back({path, p.get_ord(applied) ? "True" : "False"});
        break;
      default:
        // Other ordinal kinds print as plain integers.
        if (p.get_ord(applied) != p.get_ord(fresh)) out.push_back({path, std::to_string(p.get_ord(applied))});
        break;
    }
  }
}

struct ProfileOptions {
  std::vector<OptionValue> values;
  std::vector<std::string> codec_options;
};

// What ApplyToConverter puts into a fresh converter's options.
ProfileOptions OptionsOf(TAVProfile& profile) {
  // Applies the profile to a new converter and compares its options with default ones, so only
  // what the profile changes is listed.
  TAVConverter conv;
  const TAVConvertOptions fresh;
  profile.ApplyToConverter(conv);
  const TAVConvertOptions& o = conv.ConvertOptions();
  ProfileOptions result;
  Differences(o, fresh, "", result.values);
  // Not a stored property, but the DV profiles set it.
  if (o.VideoOptions().FramePixFormat() != fresh.VideoOptions().FramePixFormat())
    result.values.push_back({"VideoOptions.FramePixFormat", std::to_string(o.VideoOptions().FramePixFormat())});
  // Takes all CodecOptions lines of the applied options, not only those that differ.
  result.codec_options = o.CodecOptions().Lines();
  return result;
}

std::string ProfileJson(TAVProfile& p) {
  const ProfileOptions o = OptionsOf(p);
  std::string options;
  for (const OptionValue& v : o.values)
    options += fmt::format("{}{}:{}", options.empty() ? "" : ",", JsonString(v.path), JsonString(v.value));
  std::string lines;
  for (const std::string& l : o.codec_options) lines += fmt::format("{}{}", lines.empty() ? "" : ",", JsonString(l));
  return fmt::format("{{\"category\":{},\"description\":{},\"extension\":{},\"class\":{},\"options\":{{{}}},"
                     "\"codec_options\":[{}]}}",
                     JsonString(p.Category()), JsonString(p.Description()), JsonString(p.Extension()),
                     JsonString(std::string(p.ClassName())), options, lines);
}

std::string ProfileText(TAVProfile& p) {
  const ProfileOptions o = OptionsOf(p);
  // Prints a pipe-separated header with "-" for an empty category, then one indented path=value
  // line per option, and the codec lines joined by spaces on one line.
  std::string out = fmt::format("{} | {} | {} | {}\n", p.Category().empty() ? "-" : p.Category(), p.Description(),
                                p.Extension(), p.ClassName());
  for (const OptionValue& v : o.values) out += fmt::format("    {}={}\n", v.path, v.value);
  if (!o.codec_options.empty()) {
    std::string lines;
    for (const std::string& l : o.codec_options) lines += (lines.empty() ? "" : " ") + l;
    out += fmt::format("    CodecOptions: {}\n", lines);
  }
  return out;
}

// The listing shows "-" for the profiles without a category; the options take it back.
constexpr const char* kNoCategory = "-";

// Turns "-" into "" for ProfilesInCategory; other names pass unchanged.
std::string CategoryName(const std::string& option) { return option == kNoCategory ? std::string() : option; }

void CheckCategory(const std::string& category) {
  const TAVProfileList& list = ProfileList();
  // "-" is always accepted, even when every profile has a category. Any other name must be among
  // the list's categories, and the error lists them.
  if (category == kNoCategory || list.Categories().IndexOf(category) >= 0) return;
  throw Error(fmt::format("no such category: {} (categories: {}, and {} for the profiles without one)", category,
                          list.Categories().DelimitedText(',', '"'), kNoCategory));
}

// The profile's container by its file name extension (".mp4"; "1.jpg" gives ".jpg").
std::string ContainerExtension(const std::string& profile_extension) {
  const size_t dot = profile_extension.find_last_of('.');
  // With no dot the result is "", and WarnAboutExtension then stays silent.
  return dot == std::string::npos ? std::string() : profile_extension.substr(dot);
}

void WarnAboutExtension(const TAVProfile& profile, const std::string& target) {
  const std::string wanted = ContainerExtension(profile.Extension());
  const std::string given = std::filesystem::path(target).extension().string();
  // This is only a warning on stderr, and the conversion goes on. With ".mp4", a target out.mkv
  // prints "ends in .mkv" and a target out prints "has no extension".
  if (wanted.empty() || SameText(wanted, given)) return;
  std::cerr << fmt::format("warning: the profile \"{}\" makes {} files; the target {} {}\n", profile.Description(),
                           wanted, target, given.empty() ? "has no extension" : "ends in " + given);
}

// ---- `profiles` ----

struct ListValues {
  std::string category;
  bool json = false;
};
ListValues g_list;

int ListProfiles() {
  const TAVProfileList& list = ProfileList();
  std::vector<TAVProfile*> chosen;
  // Without --category every profile is listed. With one, the name is checked first, so an unknown
  // name fails before anything prints.
  if (g_list.category.empty()) {
    for (int i = 0; i < list.Count(); ++i) chosen.push_back(&list.Profiles(i));
  } else {
    CheckCategory(g_list.category);
    chosen = ProfilesInCategory(list, CategoryName(g_list.category));
  }
  if (g_list.json) {
    std::string out;
    // The first item opens the array and later ones follow a comma and a newline; with no profiles
    // this prints [].
    for (TAVProfile* p : chosen) out += fmt::format("{}{}", out.empty() ? "[" : ",\n", ProfileJson(*p));
    std::cout << (out.empty() ? "[" : out) << "]\n";
  } else {
    for (TAVProfile* p : chosen) std::cout << ProfileText(*p);
  }
  return 0;
}

const bool command_registered = RegisterCommand({
    [](CLI::App& app) {
      auto* cmd = app.add_subcommand("profiles", "list the output profiles with the options each one sets");
      cmd->add_option("--category", g_list.category, "only the profiles of this category (any letter case)");
      cmd->add_flag("--json", g_list.json, "print JSON");
      return cmd;
    },
    [](CliHost&) { return ListProfiles(); },
});

// ---- --profile and --category on `convert` and `request` ----

struct RequestValues {
  std::string profile;
  std::string category;
  CLI::Option* profile_option = nullptr;
};
// One set per command index, which CLI11 fills when that command is parsed.
RequestValues g_request[kRequestCommands];

const bool request_registered = RegisterRequestExtension({
    kOrderProfile,
    [](CLI::App* cmd, int which) {
      RequestValues& v = g_request[which];
      v.profile_option =
          cmd->add_option("--profile", v.profile, "an output profile, by its description (see `profiles`)");
      cmd->add_option("--category", v.category,
                      "the category to look for the profile in (\"-\": the profiles without a category)");
    },
    [](TConversionSettings& s, int which) {
      const RequestValues& v = g_request[which];
      // profile_option's count tells an empty or blank --profile apart from none given, and a
      // blank value is an error rather than no profile.
      if (v.profile_option && v.profile_option->count() > 0 && Trim(v.profile).empty())
        throw Error("--profile needs the description of a profile (see `profiles`)");
      // Without a profile the configured thread counts are still applied; a lone --category is
      // refused.
      if (v.profile.empty()) {
        if (!v.category.empty()) throw Error("--category needs --profile");
        ApplyConfiguredThreads(s.ConvertOptions());
        return;
      }
      const TAVProfile& profile = ApplyProfile(s, v.profile, v.category);
      // Checked only when a target is already set at this step. With --dvd the lone positional is
      // still the source here, because the DVD step runs later at kOrderSourceKind, so its
      // extension is not checked.
      if (!s.TargetFile().empty()) WarnAboutExtension(profile, s.TargetFile());
    },
});

}  // namespace

const TAVProfileList& ProfileList() {
  // Loaded once, on the first call, from the application data folder, and kept for the program's
  // life.
  static const std::unique_ptr<TAVProfileList> list = LoadProfileList(TAVConfiguration::GetAppDataFolder());
  return *list;
}

std::string ProfileExtension(const std::string& description) {
  const TAVProfileList& list = ProfileList();
  // Takes the first exact description match, and returns "" when no profile has that description.
  for (int i = 0; i < list.Count(); ++i)
    if (list.Profiles(i).Description() == description) return list.Profiles(i).Extension();
  return {};
}

const TAVProfile& ApplyProfile(TConversionSettings& settings, const std::string& description,
                               const std::string& category) {
  const TAVProfileList& list = ProfileList();
  if (!category.empty()) CheckCategory(category);
  TAVProfile* profile = nullptr;
  std::vector<std::string> names;
  // "-" searches the uncategorised profiles here; any other category, or none, goes to
  // FindProfile.
  if (category == kNoCategory) {
    // The same matching as in a category: the exact description first, then any letter case.
    const std::vector<TAVProfile*> loose = ProfilesInCategory(list, "");
    for (TAVProfile* p : loose)
      if (!profile && p->Description() == description) profile = p;
    for (TAVProfile* p : loose)
      if (!profile && SameText(Trim(p->Description()), Trim(description))) profile = p;
    for (TAVProfile* p : loose) names.push_back(p->Description());
  } else {
    profile = FindProfile(list, description, category);
    // Gathers the candidates for the hint: every profile when no category was given, else those
    // whose category matches by SameText.
    for (int i = 0; i < list.Count(); ++i)
      if (category.empty() || SameText(list.Profiles(i).Category(), category))
        names.push_back(list.Profiles(i).Description());
  }
  if (!profile) {
    std::string message = category.empty() ? fmt::format("no such profile: {}", description)
                                           : fmt::format("no such profile in category {}: {}", category, description);
    // NearestNames picks close descriptions among names; when it finds none, the message carries
    // no hint.
    const std::vector<std::string> near = NearestNames(description, names);
    if (!near.empty()) message += fmt::format(" (did you mean {}?)", QuotedChoice(near));
    throw Error(message);
  }
  TAVConverter conv;
  // The request's current options go into the converter first, so values from earlier steps
  // survive unless the profile overrides them, and the result is copied back.
  conv.SetConvertOptions(settings.ConvertOptions());
  // The configured threads first: a profile whose encoder needs a single thread limits the
  // encoder's alone.
  ApplyConfiguredThreads(conv.ConvertOptions());
  profile->ApplyToConverter(conv);
  settings.SetConvertOptions(conv.ConvertOptions());
  // Records the profile by its listed description, whatever spelling the user typed.
  settings.SetProfile(profile->Description());
  return *profile;
}

}  // namespace tidefin::cli

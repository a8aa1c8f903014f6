#include "ProfileFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/Host.h"
#include "profiles/Catalogue.h"
#include "profiles/IniFile.h"
#include "util/SettingsFile.h"
#include "util/Text.h"

namespace tidefin {

namespace fs = std::filesystem;

namespace {
constexpr const char* kSection = "Profile";

// The indexes of the entries the file holds: those with a "Description<index>" key.
std::set<int64_t> HeldEntries(const TIniFile& ini) {
  constexpr std::string_view kKey = "Description";
  std::set<int64_t> held;
  for (const std::string& name : ini.KeyNames(kSection)) {
    if (name.size() <= kKey.size() || !SameText(std::string_view(name).substr(0, kKey.size()), kKey)) continue;
    const std::string_view digits = std::string_view(name).substr(kKey.size());
    if (digits.size() > 1 && digits[0] == '0') continue;
    int64_t index = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (ec == std::errc() && end == digits.data() + digits.size() && index >= 0) held.insert(index);
  }
  return held;
}

std::unique_ptr<TAVProfile> ReadEntry(const TIniFile& ini, int index) {
  std::unique_ptr<TAVCustomAudioProfile> p;
  if (ini.ReadBool(kSection, "IsVideo" + std::to_string(index), false))
    p = std::make_unique<TAVCustomVideoProfile>();
  else
    p = std::make_unique<TAVCustomAudioProfile>();
  p->ReadFromIni(ini, index);
  return p;
}

}  // namespace

void LoadProfiles(TAVProfileList& list, const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return;
  // Something that is no profile file under that name (a device, a pipe, a huge file) is not
  // read; the editor's save will not replace it either.
  if (const std::string refusal = SettingsFileRefusal(file.string()); !refusal.empty()) {
    ShowWarningBox(fmt::format(
        "The profile file {} is not used ({}); the built-in audio and video profiles are "
        "used and the file is left as it is.",
        file.string(), refusal));
    return;
  }
  const TIniFile ini(file);
  const int64_t count = ini.ReadInteger(kSection, "ProfileCount", -1);
  if (count < 0) {
    ShowWarningBox(fmt::format("The profile file {} holds no profile count that can be read; the built-in audio and "
                               "video profiles are used.",
                               file.string()));
    return;
  }

  // The built-in custom profiles, in list order: each stands in for the file's entry of its
  // position when the file does not hold that entry.
  std::vector<std::unique_ptr<TAVProfile>> built_in;
  for (int i = 0; i < list.Count();) {
    TAVProfile& p = list.Profiles(i);
    if (IsCustomProfile(p))
      built_in.push_back(list.RemoveProfile(p));
    else
      ++i;
  }
  // Only the positions a built-in profile or an entry of the file fills are visited: a count far
  // beyond the file's entries costs nothing.
  const auto built_in_count = static_cast<int64_t>(built_in.size());
  const std::set<int64_t> held = HeldEntries(ini);
  std::vector<int64_t> positions;
  for (int64_t i = 0; i < std::min(count, built_in_count); ++i) positions.push_back(i);
  for (const int64_t i : held)
    if (i >= built_in_count && i < count && i <= std::numeric_limits<int>::max()) positions.push_back(i);
  int64_t read = 0;
  int64_t kept = 0;
  for (const int64_t i : positions) {
    if (held.count(i) != 0) {
      list.AddProfile(ReadEntry(ini, static_cast<int>(i)));
      ++read;
    } else {
      list.AddProfile(std::move(built_in[static_cast<size_t>(i)]));
      ++kept;
    }
  }
  if (read < count)
    ShowWarningBox(fmt::format("The profile file {} lists {} profiles but holds {} of them; built-in profiles take "
                               "the place of {} missing ones.",
                               file.string(), count, read, kept));
}

void SaveProfiles(const TAVProfileList& list, const fs::path& file) {
  TIniFile ini(file);
  int index = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const TAVProfile& p = list.Profiles(i);
    if (!IsCustomProfile(p)) continue;
    p.WriteToIni(ini, index);
    ++index;
  }
  ini.WriteInteger(kSection, "ProfileCount", index);
  ini.UpdateFile();
}

std::unique_ptr<TAVProfileList> LoadProfileList(const fs::path& app_data_folder) {
  auto list = std::make_unique<TAVProfileList>();
  LoadCatalogue(*list);
  LoadProfiles(*list, app_data_folder / kProfileFileName);
  return list;
}

}  // namespace tidefin

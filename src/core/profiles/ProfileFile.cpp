#include "ProfileFile.h"

#include <algorithm>
#include <system_error>

#include "profiles/Catalogue.h"
#include "profiles/IniFile.h"

namespace tidefin {

namespace fs = std::filesystem;

namespace {
constexpr const char* kSection = "Profile";
// A damaged count ("ProfileCount=999999999") would otherwise make the program build profiles
// until memory runs out; no profile list a user keeps comes near this.
constexpr int64_t kMostProfiles = 10000;
}

void LoadProfiles(TAVProfileList& list, const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return;
  const TIniFile ini(file);
  list.ClearCustomProfiles();
  const int64_t count = ini.ReadInteger(kSection, "ProfileCount", 0);
  for (int64_t i = 0; i < std::min(count, kMostProfiles); ++i) {
    const int index = static_cast<int>(i);
    std::unique_ptr<TAVCustomAudioProfile> p;
    if (ini.ReadBool(kSection, "IsVideo" + std::to_string(index), false))
      p = std::make_unique<TAVCustomVideoProfile>();
    else
      p = std::make_unique<TAVCustomAudioProfile>();
    p->ReadFromIni(ini, index);
    list.AddProfile(std::move(p));
  }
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

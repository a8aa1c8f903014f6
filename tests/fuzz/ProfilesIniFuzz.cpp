// Profiles.ini as the program loads it over the built-in catalogue: any file gives a profile
// list (custom profiles with whatever values could be read) or fails with Error.
#include "FuzzSupport.h"
#include "profiles/Catalogue.h"
#include "profiles/IniFile.h"
#include "profiles/ProfileFile.h"
#include "util/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tidefin::fuzz::SetUpQuietly();
  static const auto file = tidefin::fuzz::ScratchFolder() / tidefin::kProfileFileName;
  tidefin::fuzz::WriteBytes(file, tidefin::fuzz::AsText(data, size));
  try {
    tidefin::TAVProfileList list;
    tidefin::LoadCatalogue(list);
    tidefin::LoadProfiles(list, file);
    // Every profile the list holds answers for itself.
    for (int i = 0; i < list.Count(); ++i) (void)list.Profiles(i).Description();
    // The generic reads of the same file.
    const tidefin::TIniFile ini(file);
    (void)ini.ReadInteger("Profile", "ProfileCount", 0);
    (void)ini.ReadFloat("Profile", "AudioBitrate0", 0);
    (void)ini.ReadBool("Profile", "IsVideo0", false);
  } catch (const tidefin::Error&) {
  }
  return 0;
}

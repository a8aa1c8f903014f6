#pragma once
// The user's profile file ("Profiles.ini" in the application data folder): the complete set of
// custom audio and custom video profiles as they were at the last save. Target and picture
// profiles always come from the built-in catalogue.
#include <filesystem>

#include "profiles/AVProfile.h"

namespace tidefin {

inline constexpr const char* kProfileFileName = "Profiles.ini";

// When the file exists: replaces the list's custom profiles with the file's ("ProfileCount" of
// them, after the list's other profiles, in index order). A missing file changes nothing.
// Raises Error with the system's message when the file exists but cannot be read. A file without
// a count that can be read leaves the list as it is, and an entry below the count that the file
// does not hold (no "Description<index>") is taken from the built-in custom profile of that
// position; both come with a warning through the host.
void LoadProfiles(TAVProfileList& list, const std::filesystem::path& file);

// Writes the list's custom profiles, numbered from 0 in list order, and "ProfileCount". Other
// keys already in the file stay. Raises Error with the system's message when it cannot write.
void SaveProfiles(const TAVProfileList& list, const std::filesystem::path& file);

// The built-in catalogue with the user's profile file in `app_data_folder` applied: the list the
// application starts with.
std::unique_ptr<TAVProfileList> LoadProfileList(const std::filesystem::path& app_data_folder);

}  // namespace tidefin

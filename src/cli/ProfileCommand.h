#pragma once
// Profiles for the command-line tool: the list the application starts with (the built-in
// catalogue with the user's Profiles.ini applied) and a profile applied to a request.
#include <string>

#include "profiles/AVProfile.h"
#include "tasks/ConversionSettings.h"

namespace tidefin::cli {

const TAVProfileList& ProfileList();

// Applies the profile named by its description (first match in list order, within the category
// when one is given) to the request's options, as the wizard does, and records its name in the
// request. Raises Error when no profile has that name.
// The file extension (".mp4") of the profile with that description, "" when none has it.
std::string ProfileExtension(const std::string& description);

const TAVProfile& ApplyProfile(TConversionSettings& settings, const std::string& description,
                               const std::string& category);

}  // namespace tidefin::cli

#pragma once
// The built-in profile catalogue: 21 categories and 146 profiles in a fixed order, and lookups
// over a profile list by category and description.
#include <array>
#include <string>
#include <vector>

#include "profiles/AVProfile.h"

namespace tidefin {

// The categories in display order.
extern const std::array<const char*, 21> kCatalogueCategories;

// Fills the list with the categories and the built-in profiles (after what it holds already).
void LoadCatalogue(TAVProfileList& list);

// Whether the profile's category is one of the list's categories (without regard to case): only
// these profiles are offered for choosing.
bool IsOffered(const TAVProfileList& list, const TAVProfile& profile);

// The profiles listed under a category (matched without regard to case), in list order.
std::vector<TAVProfile*> ProfilesInCategory(const TAVProfileList& list, const std::string& category);

// The first profile in list order with this description, within the category when one is given
// (category without regard to case). A description matches as it stands, else without regard to
// case and to blanks at its ends. nullptr when none matches.
TAVProfile* FindProfile(const TAVProfileList& list, const std::string& description, const std::string& category = "");

}  // namespace tidefin

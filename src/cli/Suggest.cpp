/*
 * Ranks known names by closeness to a typed one, ignoring ASCII case: each name is lower-cased,
 * scored by byte edit distance, kept if it contains or is contained in the typed text or is within
 * an edit limit, then sorted. QuotedChoice joins the result into message text.
 */
#include "Suggest.h"

#include <algorithm>
#include <cctype>

namespace tidefin::cli {

namespace {

std::string Lower(const std::string& s) {
  std::string out = s;
  // The cast to unsigned char keeps bytes above 127 out of tolower's undefined negative range.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Edits (insert, delete, replace of a byte) between the two texts.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // diagonal carries the previous row's value at j-1 before it is overwritten.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::vector<std::string> NearestNames(const std::string& typed, const std::vector<std::string>& known, size_t max) {
  const std::string t = Lower(typed);
  if (t.empty()) return {};
  // Within a third of the longer text's length, at least two edits.
  std::vector<std::pair<size_t, std::string>> near;
  for (const std::string& name : known) {
    const std::string n = Lower(name);
    const size_t d = EditDistance(t, n);
    // For example, "conver" against "convert" gives max(2, 7/3) = 2, and their distance of 1
    // passes.
    const size_t limit = std::max<size_t>(2, std::max(t.size(), n.size()) / 3);
    // Containment is capped at the limit, so long names containing the text still rank.
    if (n.find(t) != std::string::npos || t.find(n) != std::string::npos)
      near.emplace_back(std::min(d, limit), name);
    else if (d <= limit)
      near.emplace_back(d, name);
  }
  // A stable sort keeps known's order among equal distances.
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (const auto& [d, name] : near) {
    if (out.size() == max) break;
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  return out;
}

std::string QuotedChoice(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += "\"" + names[i] + "\"";
  }
  return out;
}

}  // namespace tidefin::cli

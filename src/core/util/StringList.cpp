/*
 * Implements the line list: indexed access passes a bounds check that raises an assertion failure,
 * name=value lookups split each line at its first '=' and match names with SameText, and two
 * whole-list text forms (quoted delimited text and line-broken text) are produced and parsed, each
 * parser clearing the list first.
 */
#include "StringList.h"

#include "Error.h"
#include "Text.h"

namespace tidefin {

namespace {
// FailAssertion throws, so no caller goes on with an index at or past count.
void CheckIndex(size_t i, size_t count) {
  if (i >= count) FailAssertion("util/StringList", "list index out of bounds (" + std::to_string(i) + ")");
}
// Blank means a control character or space but not NUL, which the parser's at() uses as its end
// marker.
bool IsBlank(char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }
}  // namespace

const std::string& TStringList::operator[](size_t i) const {
  CheckIndex(i, lines_.size());
  return lines_[i];
}

std::string& TStringList::operator[](size_t i) {
  CheckIndex(i, lines_.size());
  return lines_[i];
}

void TStringList::Insert(size_t index, std::string line) {
  if (index > lines_.size()) CheckIndex(index, lines_.size());
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index), std::move(line));
}

void TStringList::Delete(size_t index) {
  CheckIndex(index, lines_.size());
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
}

int TStringList::IndexOf(std::string_view line) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (SameText(lines_[i], line)) return static_cast<int>(i);
  return -1;
}

std::string TStringList::Name(size_t index) const {
  const std::string& s = (*this)[index];
  const size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStringList::ValueFromIndex(size_t index) const {
  const std::string& s = (*this)[index];
  const size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const size_t eq = lines_[i].find('=');
    if (eq != std::string::npos && SameText(std::string_view(lines_[i]).substr(0, eq), name))
      return static_cast<int>(i);
  }
  return -1;
}

std::string TStringList::Value(std::string_view name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(static_cast<size_t>(i));
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  const int i = IndexOfName(name);
  // An empty value deletes only the first line with that name; later lines with the same name
  // stay.
  if (value.empty()) {
    if (i >= 0) Delete(static_cast<size_t>(i));
    return;
  }
  std::string line = std::string(name) + "=" + std::string(value);
  if (i < 0)
    lines_.push_back(std::move(line));
  else
    lines_[static_cast<size_t>(i)] = std::move(line);
}

std::string TStringList::DelimitedText(char delimiter, char quote) const {
  // A single empty line becomes two quote characters, so that it differs from the empty string an
  // empty list produces.
  if (lines_.size() == 1 && lines_[0].empty()) return std::string(2, quote);
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const std::string& s = lines_[i];
    bool needs_quotes = false;
    for (char c : s)
      if (static_cast<unsigned char>(c) <= ' ' || c == quote || c == delimiter) {
        needs_quotes = true;
        break;
      }
    if (i) out += delimiter;
    if (!needs_quotes) {
      out += s;
      continue;
    }
    out += quote;
    for (char c : s) {
      out += c;
      if (c == quote) out += quote;
    }
    out += quote;
  }
  return out;
}

void TStringList::SetDelimitedText(std::string_view text, char delimiter, char quote) {
  lines_.clear();
  size_t p = 0;
  const size_t n = text.size();
  // Positions past the end read as NUL, so a NUL byte inside the text also ends parsing.
  auto at = [&](size_t i) { return i < n ? text[i] : '\0'; };
  while (IsBlank(at(p))) ++p;
  while (at(p) != '\0') {
    std::string item;
    if (at(p) == quote) {
      // Quoted item: doubled quotes stand for one; the item ends at a single quote.
      ++p;
      while (p < n) {
        if (text[p] == quote) {
          if (at(p + 1) == quote) {
            item += quote;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      const size_t start = p;
      while (static_cast<unsigned char>(at(p)) > ' ' && at(p) != delimiter) ++p;
      item.assign(text.substr(start, p - start));
    }
    lines_.push_back(std::move(item));
    while (IsBlank(at(p))) ++p;
    if (at(p) == delimiter) {
      // A delimiter at the very end adds an empty item; a,,b gives a, an empty item and b, since
      // the second comma meets an empty unquoted item.
      if (at(p + 1) == '\0') lines_.emplace_back();
      do {
        ++p;
      } while (IsBlank(at(p)));
    }
  }
}

std::string TStringList::Text() const {
  std::string out;
  for (const auto& s : lines_) {
    out += s;
    out += '\n';
  }
  return out;
}

// Breaks at CR, LF or CRLF, and a final break adds no empty line: a CRLF b LF gives the lines a
// and b, which Text turns back into a LF b LF.
void TStringList::SetText(std::string_view text) {
  lines_.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    lines_.emplace_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

}  // namespace tidefin

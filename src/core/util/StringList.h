#pragma once
// An ordered list of text lines with the name=value conventions used throughout the system:
// a line "name=value" is found by its name without regard to case; assigning an empty value to a
// named line removes it. Comma text and delimited text follow the classic quoting rules (items
// holding blanks, quotes or the delimiter are quoted, quotes doubled).
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tidefin {

class TStringList {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines) : lines_(lines) {}

  friend bool operator==(const TStringList&, const TStringList&) = default;

  size_t Count() const { return lines_.size(); }
  bool Empty() const { return lines_.empty(); }
  const std::string& operator[](size_t i) const;
  std::string& operator[](size_t i);
  const std::vector<std::string>& Lines() const { return lines_; }
  auto begin() const { return lines_.begin(); }
  auto end() const { return lines_.end(); }

  void Add(std::string line) { lines_.push_back(std::move(line)); }
  void Insert(size_t index, std::string line);
  void Delete(size_t index);
  void Clear() { lines_.clear(); }
  void Assign(const TStringList& other) { lines_ = other.lines_; }
  int IndexOf(std::string_view line) const;  // case-insensitive, -1 when absent

  // Name=value access.
  std::string Name(size_t index) const;            // text before the first '=', or "" without one
  std::string ValueFromIndex(size_t index) const;  // text after the first '='
  int IndexOfName(std::string_view name) const;    // case-insensitive, -1 when absent
  std::string Value(std::string_view name) const;  // "" when absent
  // Replaces the value of the first line named `name`, appends "name=value" when there is none;
  // an empty value removes the line.
  void SetValue(std::string_view name, std::string_view value);

  // Delimited text with the given delimiter and quote character (blanks also separate items).
  std::string DelimitedText(char delimiter = ',', char quote = '"') const;
  void SetDelimitedText(std::string_view text, char delimiter = ',', char quote = '"');
  std::string CommaText() const { return DelimitedText(',', '"'); }
  void SetCommaText(std::string_view text) { SetDelimitedText(text, ',', '"'); }

  // Lines joined with "\n" (each line followed by a line break), and split back.
  std::string Text() const;
  void SetText(std::string_view text);

 private:
  std::vector<std::string> lines_;
};

}  // namespace tidefin

#pragma once
// An INI file (sections of name=value keys) read into memory and written back as a whole. Names
// are matched without regard to case. Values keep blanks at their ends and surrounding quotes:
// such values are stored quoted. Numbers are read as the file has them (a decimal integer, or
// hexadecimal after "0x" or "$"); floating values are written in their shortest exact form with
// "." and read with "." or ",". Booleans are written "1"/"0" and read from a number or
// true/false/yes/no/on/off.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tidefin {

class TIniFile {
 public:
  // Reads the file when it exists; a missing file gives an empty one. A name that reaches no
  // settings file (a device, a pipe, a folder, more than a few megabytes) raises Error.
  explicit TIniFile(std::filesystem::path file);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::filesystem::path& FileName() const { return file_; }
  bool ValueExists(const std::string& section, const std::string& key) const;
  // The names of a section's keys, in no particular order (none for a missing section).
  std::vector<std::string> KeyNames(const std::string& section) const;

  std::string ReadString(const std::string& section, const std::string& key, const std::string& fallback) const;
  int64_t ReadInteger(const std::string& section, const std::string& key, int64_t fallback) const;
  double ReadFloat(const std::string& section, const std::string& key, double fallback) const;
  bool ReadBool(const std::string& section, const std::string& key, bool fallback) const;

  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int64_t value);
  void WriteFloat(const std::string& section, const std::string& key, double value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

  // Writes the whole file (its folder is made when missing), through a temporary file that
  // replaces it, so that a failure never leaves half a file. Raises Error with the system's
  // message.
  void UpdateFile() const;

 private:
  struct Impl;
  std::filesystem::path file_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tidefin

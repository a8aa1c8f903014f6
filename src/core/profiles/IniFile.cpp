#include "IniFile.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <system_error>

// Text is kept as the file has it (UTF-8); no wide-character conversion is needed. Debian's header
// carries the template definitions only on request; they are instantiated here for our one use.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <fmt/format.h>

#include "util/Error.h"
#include "util/SettingsFile.h"
#include "util/Text.h"

namespace tidefin {

namespace fs = std::filesystem;

struct TIniFile::Impl {
  CSimpleIniA ini{true /* UTF-8 */, false /* one value per key */, false /* no multi-line values */};
};

namespace {

// The file strips one pair of quotes around a value: a value that has such a pair of its own is
// written with another around it (values with blanks at their ends are quoted by the writer).
std::string Protect(const std::string& value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return '"' + value + '"';
  return value;
}

}  // namespace

TIniFile::TIniFile(fs::path file) : file_(std::move(file)), impl_(std::make_unique<Impl>()) {
  impl_->ini.SetQuotes(true);
  const SettingsFileText read = ReadSettingsFile(file_.string());
  if (read.status == SettingsFileText::kMissing) return;
  if (read.status == SettingsFileText::kRefused)
    throw Error(fmt::format("The file {} is not used: {}", file_.string(), read.reason));
  if (impl_->ini.LoadData(read.text) < 0)
    throw Error(fmt::format("Cannot read file \"{}\"", file_.string()));
}

TIniFile::~TIniFile() = default;

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  return impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr) != nullptr;
}

std::vector<std::string> TIniFile::KeyNames(const std::string& section) const {
  CSimpleIniA::TNamesDepend keys;
  impl_->ini.GetAllKeys(section.c_str(), keys);
  std::vector<std::string> names;
  names.reserve(keys.size());
  for (const auto& key : keys) names.emplace_back(key.pItem);
  return names;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key, const std::string& fallback) const {
  const char* v = impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
  return v ? std::string(v) : fallback;
}

int64_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int64_t fallback) const {
  const char* v = impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
  int64_t out = 0;
  return v && TextToInt64(Trim(v), out) ? out : fallback;
}

double TIniFile::ReadFloat(const std::string& section, const std::string& key, double fallback) const {
  const char* v = impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
  if (!v) return fallback;
  std::string text = Trim(v);
  for (char& c : text)
    if (c == ',') c = '.';  // written where the decimal separator is a comma
  std::string_view s = text;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double out = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size() ? out : fallback;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool fallback) const {
  const char* v = impl_->ini.GetValue(section.c_str(), key.c_str(), nullptr);
  if (!v) return fallback;
  int64_t n = 0;
  if (TextToInt64(Trim(v), n)) return n != 0;
  return impl_->ini.GetBoolValue(section.c_str(), key.c_str(), fallback);
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  impl_->ini.SetValue(section.c_str(), key.c_str(), Protect(value).c_str());
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int64_t value) {
  impl_->ini.SetValue(section.c_str(), key.c_str(), std::to_string(value).c_str());
}

void TIniFile::WriteFloat(const std::string& section, const std::string& key, double value) {
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
  *end = '\0';
  impl_->ini.SetValue(section.c_str(), key.c_str(), ec == std::errc() ? text : "0");
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  impl_->ini.SetValue(section.c_str(), key.c_str(), value ? "1" : "0");
}

void TIniFile::UpdateFile() const {
  // A name that reaches no settings file (a device, a pipe, a huge file) is never written over.
  if (const std::string refusal = SettingsFileRefusal(file_.string()); !refusal.empty())
    throw Error(fmt::format("The file {} is not written over: {}", file_.string(), refusal));
  std::string text;
  if (impl_->ini.Save(text) < 0) throw Error(fmt::format("Cannot write file \"{}\"", file_.string()));
  std::error_code ec;
  if (file_.has_parent_path()) fs::create_directories(file_.parent_path(), ec);
  fs::path partial = file_;
  partial += fmt::format(".{}.tmp", getpid());
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) throw Error(fmt::format("Cannot create file \"{}\". {}", file_.string(), std::strerror(errno)));
    out << text;
    out.flush();
    if (!out) {
      const std::string reason = std::strerror(errno);
      out.close();
      fs::remove(partial, ec);
      throw Error(fmt::format("Cannot write file \"{}\". {}", file_.string(), reason));
    }
  }
  fs::rename(partial, file_, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    throw Error(fmt::format("Cannot write file \"{}\". {}", file_.string(), ec.message()));
  }
}

}  // namespace tidefin

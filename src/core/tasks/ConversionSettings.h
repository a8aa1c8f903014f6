#pragma once
// One conversion request: the source, the target, the chosen profile and category, and the
// complete option set the profile, the filters and the trim range produced. Stored in the task
// database as its XML object form.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/ConvertOptions.h"
#include "util/Persistent.h"

namespace tidefin {

enum TAVSourceType : uint8_t { stFile, stDvd };
extern const std::array<const char*, 2> kSourceTypeNames;

// stWaiting: filed, but held back until the limit on conversions at once lets it start.
enum TAVTaskStatus : uint8_t { stRunning, stPaused, stError, stFinished, stWaiting };

class TConversionSettings : public TPersistent {
 public:
  std::string_view ClassName() const override { return "TConversionSettings"; }
  const PropList& Published() const override;
  void Assign(const TPersistent& source) override;

  TF_PROPERTY(std::string, SourceFile, )
  TF_PROPERTY(TAVSourceType, SourceType, stFile)
  TF_PROPERTY(std::string, DvdDriver, )
  TF_PROPERTY(int, DvdTitle, 0)
  TF_PROPERTY(int, DvdChapter, 0)
  TF_PROPERTY(int, DvdThrough, 0)
  TF_PROPERTY(int, DvdAngle, 0)
  TF_PROPERTY(std::string, DvdVolume, )
  TF_PROPERTY(std::string, TargetFile, )
  TF_PROPERTY(std::string, Profile, )
  TF_PROPERTY(int64_t, CategoryId, 0)
 public:
  const TAVConvertOptions& ConvertOptions() const { return fConvertOptions; }
  TAVConvertOptions& ConvertOptions() { return fConvertOptions; }
  void SetConvertOptions(const TAVConvertOptions& value) { fConvertOptions.Assign(value); }
  TF_PROPERTY(double, Duration, 0.0)
  TF_PROPERTY(int64_t, SourceFileSize, 0)

 public:
  // The stored form, and a new request read from it (a bad text raises Error).
  std::string ToXml() const;
  static std::unique_ptr<TConversionSettings> FromXml(std::string_view text);

 private:
  TAVConvertOptions fConvertOptions;
};

}  // namespace tidefin

/*
 * Describes each stored field of a request to the XML object reader and writer, copies requests
 * field by field, and turns one into stored text and back. The order of the published list is the
 * order in which elements are written and read.
 */
#include "ConversionSettings.h"

#include "tasks/ObjectXml.h"

namespace tidefin {

// Indexed by the TAVSourceType value (stFile 0, stDvd 1); the writer stores the name, and the
// reader matches it in any letter case.
const std::array<const char*, 2> kSourceTypeNames = {"stFile", "stDvd"};

const PropList& TConversionSettings::Published() const {
  using C = TConversionSettings;
  // Built once on first call and shared by every instance.
  static const PropList props = {
      prop::String<C>("SourceFile", &C::SourceFile, &C::SetSourceFile),
      prop::Enumeration<C>("SourceType", &C::SourceType, &C::SetSourceType, kSourceTypeNames),
      prop::String<C>("DvdDriver", &C::DvdDriver, &C::SetDvdDriver),
      prop::Integer<C>("DvdTitle", &C::DvdTitle, &C::SetDvdTitle),
      prop::Integer<C>("DvdChapter", &C::DvdChapter, &C::SetDvdChapter),
      prop::Integer<C>("DvdThrough", &C::DvdThrough, &C::SetDvdThrough),
      prop::Integer<C>("DvdAngle", &C::DvdAngle, &C::SetDvdAngle),
      prop::String<C>("DvdVolume", &C::DvdVolume, &C::SetDvdVolume),
      prop::String<C>("TargetFile", &C::TargetFile, &C::SetTargetFile),
      prop::String<C>("Profile", &C::Profile, &C::SetProfile),
      prop::Integer<C>("CategoryId", &C::CategoryId, &C::SetCategoryId),
      prop::Object<C>("ConvertOptions", static_cast<const TAVConvertOptions& (C::*)() const>(&C::ConvertOptions)),
      prop::Float<C>(PropKind::Double, "Duration", &C::Duration, &C::SetDuration),
      prop::Int64<C>("SourceFileSize", &C::SourceFileSize, &C::SetSourceFileSize),
  };
  return props;
}

void TConversionSettings::Assign(const TPersistent& source) {
  const auto* s = dynamic_cast<const TConversionSettings*>(&source);
  // Any other class is handed to the base Assign.
  if (!s) return TPersistent::Assign(source);
  SetSourceFile(s->SourceFile());
  SetSourceType(s->SourceType());
  SetDvdDriver(s->DvdDriver());
  SetDvdTitle(s->DvdTitle());
  SetDvdChapter(s->DvdChapter());
  SetDvdThrough(s->DvdThrough());
  SetDvdAngle(s->DvdAngle());
  SetDvdVolume(s->DvdVolume());
  SetTargetFile(s->TargetFile());
  SetProfile(s->Profile());
  SetCategoryId(s->CategoryId());
  // Copies the options into this request's own member through Assign.
  SetConvertOptions(s->ConvertOptions());
  SetDuration(s->Duration());
  SetSourceFileSize(s->SourceFileSize());
}

std::string TConversionSettings::ToXml() const { return WriteObjectXml(*this); }

std::unique_ptr<TConversionSettings> TConversionSettings::FromXml(std::string_view text) {
  auto settings = std::make_unique<TConversionSettings>();
  // A new object needs no check-only pass; on Error the unique_ptr frees the half-read object.
  ReadNewObjectXml(*settings, text);
  return settings;
}

}  // namespace tidefin

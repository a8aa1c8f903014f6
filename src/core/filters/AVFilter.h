#pragma once
// The user's video filters: a logo picture, an overlay text, a hard subtitle and the standard
// filters (flips, negation, rotation, a filled box). Each knows its caption, edits itself in its
// dialog and writes its piece of the VideoFilters text; the pieces of a list of filters are joined
// in list order with JoinFilterTexts.
#include <memory>
#include <string>
#include <vector>

#include "filters/FilterDialogs.h"
#include "util/Persistent.h"

namespace tidefin {

class TAVFilter : public TPersistent {
 public:
  // Copies the published values of a filter of the same class.
  void Assign(const TPersistent& source) override;

  virtual std::string GetFilterText() const = 0;
  virtual std::string GetCaption() const = 0;
  // Shows the filter's dialog with the dialog's defaults; on OK takes its values and answers true.
  virtual bool Execute() = 0;
  // The same with the dialog filled with the filter's values first.
  virtual bool Edit() = 0;
};

class TLogoFilter : public TAVFilter {
 public:
  std::string_view ClassName() const override { return "TLogoFilter"; }
  const PropList& Published() const override;
  std::string GetFilterText() const override;
  std::string GetCaption() const override { return "Logo Filter"; }
  bool Execute() override;
  bool Edit() override;

  TF_PROPERTY(int, X, 0)
  TF_PROPERTY(int, Y, 0)
  TF_PROPERTY(std::string, LogoFile, )

 private:
  bool RunDialog(bool fill);
};

class TOverlayTextFilter : public TAVFilter {
 public:
  std::string_view ClassName() const override { return "TOverlayTextFilter"; }
  const PropList& Published() const override;
  std::string GetFilterText() const override;
  std::string GetCaption() const override { return "Overlay Text Filter"; }
  bool Execute() override;
  bool Edit() override;

  TF_PROPERTY(std::string, Text, )
  TF_PROPERTY(int, FontSize, 0)
  TF_PROPERTY(std::string, FontFile, )
  TF_PROPERTY(int, X, 0)
  TF_PROPERTY(int, Y, 0)
  TF_PROPERTY(TColor, FontColor, 0)
  TF_PROPERTY(TColor, BgColor, 0)

 private:
  bool RunDialog(bool fill);
};

class TSubtitleFilter : public TAVFilter {
 public:
  std::string_view ClassName() const override { return "TSubtitleFilter"; }
  const PropList& Published() const override;
  std::string GetFilterText() const override;
  std::string GetCaption() const override { return "Hard Subtitle Filter"; }
  bool Execute() override;
  bool Edit() override;

  TF_PROPERTY(std::string, SubtitleFile, )
  TF_PROPERTY(std::string, FontFile, )
  TF_PROPERTY(std::string, CodePage, )
  TF_PROPERTY(TColor, FontColor, 0)

 private:
  bool RunDialog(bool fill);
};

class TVideoStdFilter : public TAVFilter {
 public:
  std::string_view ClassName() const override { return "TVideoStdFilter"; }
  const PropList& Published() const override;
  std::string GetFilterText() const override;
  std::string GetCaption() const override { return "Standar Filters"; }
  bool Execute() override;
  bool Edit() override;

  TF_PROPERTY(bool, VerticalFilp, false)
  TF_PROPERTY(bool, HorizontalFilip, false)
  TF_PROPERTY(int, BHeight, 0)
  TF_PROPERTY(bool, DrawBox, false)
  TF_PROPERTY(bool, Rotate, false)
  TF_PROPERTY(int, BWidth, 0)
  TF_PROPERTY(bool, Negate, false)
  TF_PROPERTY(std::string, BColor, )
  TF_PROPERTY(int, BX, 0)
  TF_PROPERTY(int, BY, 0)
  TF_PROPERTY(int, Degree, 0)

 private:
  bool RunDialog(bool fill);
};

// The texts of the filters in list order, joined with the delimited-text rule (items holding a
// blank, a control character or a comma enclosed in single spaces with their spaces doubled).
std::string JoinFilterTexts(const std::vector<const TAVFilter*>& filters);
std::string JoinFilterTexts(const std::vector<std::unique_ptr<TAVFilter>>& filters);

}  // namespace tidefin

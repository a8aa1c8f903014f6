#pragma once
// The dialogs in which the user edits a video filter. The desktop application implements them and
// installs a factory; the filter objects only create a dialog, fill it, show it modally and read
// the values back. Each dialog offers one getter and one setter per value; the setters only set
// the control, the getters only read it.
#include <cstdint>
#include <memory>
#include <string>

namespace tidefin {

// A platform colour value: red in the lowest byte ($00BBGGRR).
using TColor = int32_t;

class FilterDialog {
 public:
  virtual ~FilterDialog() = default;
  // Shows the dialog modally; true when it was closed with OK.
  virtual bool ShowModal() = 0;
};

class LogoFilterDialog : public FilterDialog {
 public:
  virtual int X() const = 0;
  virtual void SetX(int v) = 0;
  virtual int Y() const = 0;
  virtual void SetY(int v) = 0;
  virtual std::string LogoFile() const = 0;
  virtual void SetLogoFile(const std::string& v) = 0;
};

class TextFilterDialog : public FilterDialog {
 public:
  virtual std::string Text() const = 0;  // the memo's lines joined with CR LF
  virtual void SetText(const std::string& v) = 0;
  virtual int FontSize() const = 0;
  virtual void SetFontSize(int v) = 0;
  virtual int X() const = 0;
  virtual void SetX(int v) = 0;
  virtual int Y() const = 0;
  virtual void SetY(int v) = 0;
  virtual TColor FontColor() const = 0;
  virtual void SetFontColor(TColor v) = 0;
  virtual TColor BgColor() const = 0;
  virtual void SetBgColor(TColor v) = 0;
  virtual std::string FontFile() const = 0;
  virtual void SetFontFile(const std::string& v) = 0;
};

class SubtitleFilterDialog : public FilterDialog {
 public:
  virtual std::string SubtitleFile() const = 0;
  virtual void SetSubtitleFile(const std::string& v) = 0;
  virtual std::string FontFile() const = 0;
  virtual void SetFontFile(const std::string& v) = 0;
  virtual TColor FontColor() const = 0;
  virtual void SetFontColor(TColor v) = 0;
  virtual std::string CodePage() const = 0;  // trimmed
  virtual void SetCodePage(const std::string& v) = 0;
};

class StdFilterDialog : public FilterDialog {
 public:
  virtual bool VerticalFilp() const = 0;
  virtual void SetVerticalFilp(bool v) = 0;
  virtual bool HorizontalFilip() const = 0;
  virtual void SetHorizontalFilip(bool v) = 0;
  virtual bool Negate() const = 0;
  virtual void SetNegate(bool v) = 0;
  virtual bool Rotate() const = 0;
  virtual void SetRotate(bool v) = 0;
  virtual bool DrawBox() const = 0;
  virtual void SetDrawBox(bool v) = 0;
  virtual int Degree() const = 0;
  virtual void SetDegree(int v) = 0;
  virtual int BX() const = 0;
  virtual void SetBX(int v) = 0;
  virtual int BY() const = 0;
  virtual void SetBY(int v) = 0;
  virtual int BWidth() const = 0;
  virtual void SetBWidth(int v) = 0;
  virtual int BHeight() const = 0;
  virtual void SetBHeight(int v) = 0;
  virtual std::string BColor() const = 0;  // the colour's name
  virtual void SetBColor(const std::string& v) = 0;
};

// Creates the dialogs with their own defaults.
class FilterDialogFactory {
 public:
  virtual ~FilterDialogFactory() = default;
  virtual std::unique_ptr<LogoFilterDialog> CreateLogoDialog() = 0;
  virtual std::unique_ptr<TextFilterDialog> CreateTextDialog() = 0;
  virtual std::unique_ptr<SubtitleFilterDialog> CreateSubtitleDialog() = 0;
  virtual std::unique_ptr<StdFilterDialog> CreateStdDialog() = 0;
};

// The front end installs its factory at start-up (nullptr removes it).
void SetFilterDialogFactory(FilterDialogFactory* factory);
FilterDialogFactory* CurrentFilterDialogFactory();

}  // namespace tidefin

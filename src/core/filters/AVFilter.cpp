/*
 * Defines the four user video filters: each copies its published values from another filter of its
 * class, edits itself in a dialog from the installed factory, and turns its values into its piece
 * of filter text. Execute and Edit both go through RunDialog, which reads the dialog back only
 * when it closes with OK. The dialog factory is one process-wide pointer, so
 * SetFilterDialogFactory must run before any filter shows a dialog. JoinFilterTexts collects the
 * filters' texts in list order and joins them as items.
 */
#include "filters/AVFilter.h"

#include <typeinfo>

#include "engine/graph/FilterText.h"
#include "util/Error.h"
#include "util/StringList.h"
#include "util/Text.h"

namespace tidefin {

namespace {

// This code never deletes the factory, so the installer must keep it alive while it is installed.
// Nothing here synchronises access to it.
FilterDialogFactory* g_dialog_factory = nullptr;

// Fails the assertion rather than returning null, so every Execute or Edit call needs a factory
// installed first.
FilterDialogFactory& Dialogs() {
  if (!g_dialog_factory) FailAssertion("filters/AVFilter", "no filter dialogs are installed");
  return *g_dialog_factory;
}

// $00BBGGRR -> 0xRRGGBBAA with the given alpha byte.
uint32_t Rgba(TColor colour, uint32_t alpha) { return (SwapRedBlue(static_cast<uint32_t>(colour)) << 8) | alpha; }

}  // namespace

// Passing nullptr removes the factory, after which the next dialog request fails the assertion in
// Dialogs.
void SetFilterDialogFactory(FilterDialogFactory* factory) { g_dialog_factory = factory; }
FilterDialogFactory* CurrentFilterDialogFactory() { return g_dialog_factory; }

void TAVFilter::Assign(const TPersistent& source) {
  // The check is on the exact dynamic class, so a derived or sibling filter counts as a mismatch
  // and goes to the base class.
  if (typeid(source) != typeid(*this)) TPersistent::Assign(source);  // refuses with its message
  // Walks this class's published list, so only listed values are copied, each through its setter.
  // String properties use the string accessors; every other kind (integer, boolean, colour) is
  // copied as an ordinal.
  for (const PropInfo& p : Published()) {
    switch (p.kind) {
      case PropKind::String:
        p.set_str(*this, p.get_str(source));
        break;
      default:
        p.set_ord(*this, p.get_ord(source));
        break;
    }
  }
}

// ---- TLogoFilter ----

const PropList& TLogoFilter::Published() const {
  using C = TLogoFilter;
  // The function-local static is built once, on first use, and shared by all instances. Its order
  // is the order in which Assign copies the values.
  static const PropList props = {
      prop::Integer<C>("X", &C::X, &C::SetX),
      prop::Integer<C>("Y", &C::Y, &C::SetY),
      prop::String<C>("LogoFile", &C::LogoFile, &C::SetLogoFile),
  };
  return props;
}

std::string TLogoFilter::GetFilterText() const { return LogoFilterText({LogoFile(), X(), Y()}); }

bool TLogoFilter::Execute() { return RunDialog(false); }
bool TLogoFilter::Edit() { return RunDialog(true); }

// With fill false the dialog keeps the factory's defaults (Execute); with fill true it first shows
// this filter's values (Edit). On Cancel the filter is left untouched and false is returned. On OK
// every value is overwritten, even the ones the user did not change. The dialog is destroyed when
// d leaves scope.
bool TLogoFilter::RunDialog(bool fill) {
  const std::unique_ptr<LogoFilterDialog> d = Dialogs().CreateLogoDialog();
  if (fill) {
    d->SetX(X());
    d->SetY(Y());
    d->SetLogoFile(LogoFile());
  }
  if (!d->ShowModal()) return false;
  SetX(d->X());
  SetY(d->Y());
  SetLogoFile(d->LogoFile());
  return true;
}

// ---- TOverlayTextFilter ----

const PropList& TOverlayTextFilter::Published() const {
  using C = TOverlayTextFilter;
  static const PropList props = {
      prop::String<C>("Text", &C::Text, &C::SetText),
      prop::Integer<C>("FontSize", &C::FontSize, &C::SetFontSize),
      prop::Integer<C>("X", &C::X, &C::SetX),
      prop::Integer<C>("Y", &C::Y, &C::SetY),
      prop::Integer<C>("FontColor", &C::FontColor, &C::SetFontColor),
      prop::Integer<C>("BgColor", &C::BgColor, &C::SetBgColor),
      prop::String<C>("FontFile", &C::FontFile, &C::SetFontFile),
  };
  return props;
}

std::string TOverlayTextFilter::GetFilterText() const {
  OverlayTextItem item;
  item.font_file = FontFile();
  item.text = Text();
  item.x = X();
  item.y = Y();
  item.font_size = FontSize();
  // For example, red 0x11, green 0x22 and blue 0x33 ($00332211) with alpha 0xFF give 0x112233FF.
  // The background gets alpha byte 0x00 instead.
  item.fg_rgba = Rgba(FontColor(), 0xFF);
  item.bg_rgba = Rgba(BgColor(), 0x00);
  return OverlayTextFilterText(item);
}

bool TOverlayTextFilter::Execute() { return RunDialog(false); }
bool TOverlayTextFilter::Edit() { return RunDialog(true); }

bool TOverlayTextFilter::RunDialog(bool fill) {
  const std::unique_ptr<TextFilterDialog> d = Dialogs().CreateTextDialog();
  if (fill) {
    d->SetText(Text());
    d->SetFontSize(FontSize());
    d->SetX(X());
    d->SetY(Y());
    d->SetFontColor(FontColor());
    d->SetBgColor(BgColor());
    d->SetFontFile(FontFile());
  }
  if (!d->ShowModal()) return false;
  SetText(d->Text());
  SetFontSize(d->FontSize());
  SetX(d->X());
  SetY(d->Y());
  SetFontColor(d->FontColor());
  SetBgColor(d->BgColor());
  SetFontFile(d->FontFile());
  return true;
}

// ---- TSubtitleFilter ----

const PropList& TSubtitleFilter::Published() const {
  using C = TSubtitleFilter;
  static const PropList props = {
      prop::String<C>("SubtitleFile", &C::SubtitleFile, &C::SetSubtitleFile),
      prop::String<C>("FontFile", &C::FontFile, &C::SetFontFile),
      prop::String<C>("CodePage", &C::CodePage, &C::SetCodePage),
      prop::Integer<C>("FontColor", &C::FontColor, &C::SetFontColor),
  };
  return props;
}

std::string TSubtitleFilter::GetFilterText() const {
  // The subtitle colour is packed like the overlay's background, with alpha byte 0x00.
  return SubtitleFilterText({SubtitleFile(), FontFile(), Rgba(FontColor(), 0x00), CodePage()});
}

bool TSubtitleFilter::Execute() { return RunDialog(false); }
bool TSubtitleFilter::Edit() { return RunDialog(true); }

bool TSubtitleFilter::RunDialog(bool fill) {
  const std::unique_ptr<SubtitleFilterDialog> d = Dialogs().CreateSubtitleDialog();
  if (fill) {
    d->SetSubtitleFile(SubtitleFile());
    d->SetFontFile(FontFile());
    d->SetFontColor(FontColor());
    d->SetCodePage(CodePage());
  }
  if (!d->ShowModal()) return false;
  SetSubtitleFile(d->SubtitleFile());
  SetFontFile(d->FontFile());
  SetFontColor(d->FontColor());
  SetCodePage(d->CodePage());
  return true;
}

// ---- TVideoStdFilter ----

const PropList& TVideoStdFilter::Published() const {
  using C = TVideoStdFilter;
  static const PropList props = {
      prop::Boolean<C>("VerticalFilp", &C::VerticalFilp, &C::SetVerticalFilp),
      prop::Boolean<C>("HorizontalFilip", &C::HorizontalFilip, &C::SetHorizontalFilip),
      prop::Boolean<C>("Negate", &C::Negate, &C::SetNegate),
      prop::Boolean<C>("Rotate", &C::Rotate, &C::SetRotate),
      prop::Boolean<C>("DrawBox", &C::DrawBox, &C::SetDrawBox),
      prop::Integer<C>("Degree", &C::Degree, &C::SetDegree),
      prop::Integer<C>("BX", &C::BX, &C::SetBX),
      prop::Integer<C>("BY", &C::BY, &C::SetBY),
      prop::Integer<C>("BWidth", &C::BWidth, &C::SetBWidth),
      prop::Integer<C>("BHeight", &C::BHeight, &C::SetBHeight),
      prop::String<C>("BColor", &C::BColor, &C::SetBColor),
  };
  return props;
}

// The items always come in this fixed order, whatever the published or dialog order: vflip, hflip,
// box, negate, rotate. For example, with VerticalFilp and Negate set the items are "vflip" and
// "negate". The box values are used only when DrawBox is set, and Degree only when Rotate is set.
std::string TVideoStdFilter::GetFilterText() const {
  std::vector<std::string> items;
  if (VerticalFilp()) items.emplace_back("vflip");
  if (HorizontalFilip()) items.emplace_back("hflip");
  if (DrawBox()) items.push_back(DrawBoxFilterText(BX(), BY(), BWidth(), BHeight(), BColor()));
  if (Negate()) items.emplace_back("negate");
  if (Rotate()) items.push_back(RotateFilterText(Degree()));
  return JoinFilterItems(items);
}

bool TVideoStdFilter::Execute() { return RunDialog(false); }
bool TVideoStdFilter::Edit() { return RunDialog(true); }

bool TVideoStdFilter::RunDialog(bool fill) {
  const std::unique_ptr<StdFilterDialog> d = Dialogs().CreateStdDialog();
  if (fill) {
    d->SetVerticalFilp(VerticalFilp());
    d->SetHorizontalFilip(HorizontalFilip());
    d->SetNegate(Negate());
    d->SetRotate(Rotate());
    d->SetDrawBox(DrawBox());
    d->SetDegree(Degree());
    d->SetBX(BX());
    d->SetBY(BY());
    d->SetBWidth(BWidth());
    d->SetBHeight(BHeight());
    d->SetBColor(BColor());
  }
  if (!d->ShowModal()) return false;
  SetVerticalFilp(d->VerticalFilp());
  SetHorizontalFilip(d->HorizontalFilip());
  SetNegate(d->Negate());
  SetRotate(d->Rotate());
  SetDrawBox(d->DrawBox());
  SetDegree(d->Degree());
  SetBX(d->BX());
  SetBY(d->BY());
  SetBWidth(d->BWidth());
  SetBHeight(d->BHeight());
  SetBColor(d->BColor());
  return true;
}

// ---- joining ----

std::string JoinFilterTexts(const std::vector<const TAVFilter*>& filters) {
  std::vector<std::string> items;
  items.reserve(filters.size());
  for (const TAVFilter* f : filters) items.push_back(f->GetFilterText());
  return JoinFilterItems(items);
}

// Only borrows the raw pointers; the vector keeps ownership, and the filters must outlive the
// call.
std::string JoinFilterTexts(const std::vector<std::unique_ptr<TAVFilter>>& filters) {
  std::vector<const TAVFilter*> raw;
  raw.reserve(filters.size());
  for (const auto& f : filters) raw.push_back(f.get());
  return JoinFilterTexts(raw);
}

}  // namespace tidefin

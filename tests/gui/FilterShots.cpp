/*
 * Renders the four filter dialogs, each filled with sample values, to PNG files in the given
 * folder, printing each file's path. Shoot shows a dialog and runs pending events before grabbing
 * it, so the grab captures the laid-out, painted widget.
 */
#include "FilterShots.h"

#include <QCoreApplication>
#include <QWidget>
#include <iostream>

#include "filters/LogoDialog.h"
#include "filters/OverlayTextDialog.h"
#include "filters/StdFiltersDialog.h"
#include "filters/SubtitleDialog.h"

using namespace tidefin::gui;

namespace {

void Shoot(QWidget& dialog, const QDir& out, const QString& name, const QString& lang) {
  dialog.show();
  QCoreApplication::processEvents();
  // For example, name "logo" and lang "de" give filter-logo-de.png in the output folder.
  const QString file = out.filePath(QString("filter-%1-%2.png").arg(name, lang));
  // A failed save only writes to stderr; the path still goes to stdout below.
  if (!dialog.grab().save(file)) std::cerr << "cannot write " << file.toStdString() << "\n";
  std::cout << file.toStdString() << "\n";
}

}  // namespace

void RenderFilterDialogs(const QDir& out, const QString& lang) {
  LogoDialog logo;
  logo.SetX(16);
  logo.SetY(12);
  logo.SetLogoFile("/home/user/Pictures/watermark.png");
  Shoot(logo, out, "logo", lang);

  OverlayTextDialog text;
  text.SetText("Tidefin\r\n2026");
  text.SetX(20);
  text.SetY(40);
  text.SetFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  Shoot(text, out, "text", lang);

  SubtitleDialog subtitle;
  subtitle.SetSubtitleFile("/home/user/Videos/holiday.srt");
  subtitle.SetFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  subtitle.SetCodePage("GBK");
  Shoot(subtitle, out, "subtitle", lang);

  StdFiltersDialog standard;
  standard.SetVerticalFilp(true);
  standard.SetDrawBox(true);
  standard.SetBX(10);
  standard.SetBY(10);
  standard.SetBWidth(100);
  standard.SetBHeight(50);
  standard.SetBColor("Red");
  Shoot(standard, out, "std", lang);
}

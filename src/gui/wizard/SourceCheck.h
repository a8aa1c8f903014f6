#pragma once
// What the wizard learns of a source file before it takes it: whether it exists, is a regular
// file the user may read and holds sound or pictures the media libraries can decode. A file
// that fails gets a message in the user's language naming it and the reason.
#include <QString>

namespace tidefin::gui {

struct SourceCheck {
  // Empty for a usable file; else "Cannot open FILE: REASON" (translated).
  QString problem;
  bool has_video = false;
  bool has_audio = false;

  bool Usable() const { return problem.isEmpty(); }
};

// Looks at the file without reading anything but a regular file's media headers (special files
// such as pipes and devices are never opened).
SourceCheck CheckSourceFile(const QString& file);

}  // namespace tidefin::gui

/*
 * Builds one profile editor over the given list and hands it to `save` twice, first with the DivX
 * video profile current and then with the MP3 128 profile, so both states are pictured.
 */
#include "ProfileShots.h"

#include "profiles/Catalogue.h"
#include "profiles/ProfileEditor.h"

using namespace tidefin;
using namespace tidefin::gui;

void RenderProfileEditor(TAVProfileList& profiles, Host& host, QWidget* parent,
                         const std::function<void(QWidget&, const QString&)>& save) {
  ProfileEditor editor(profiles, host, parent);
  editor.SetCurrentProfile(FindProfile(profiles, "DivX Video (*.avi)"));
  save(editor, "profile-editor-video");
  editor.SetCurrentProfile(FindProfile(profiles, "MP3 128 (*.mp3)"));
  save(editor, "profile-editor-audio");
}

#pragma once
// The profile editor: the custom audio and video profiles of the catalogue grouped by category,
// with commands to create, delete and save them. Changes go into the profile objects at once;
// only "保存并关闭" writes them to the profile file.
#include <QDialog>

class QListWidget;
class QToolButton;

namespace tidefin {
class Host;
class TAVProfile;
class TAVProfileList;
}  // namespace tidefin

namespace tidefin::gui {

class ProfileFrame;

class ProfileEditor : public QDialog {
  Q_OBJECT
 public:
  ProfileEditor(TAVProfileList& profiles, Host& host, QWidget* parent = nullptr);

  // Selects the profile's category, lists it and shows the profile when it is listed.
  void SetCurrentProfile(TAVProfile* profile);
  // The profile shown in the frame (nullptr: none).
  TAVProfile* CurrentProfile() const { return current_; }

  void NewProfile(bool video);
  // Asks first; the entry before the deleted one is shown next.
  void DeleteProfile();
  // Writes every custom profile to the profile file of the application data folder and closes;
  // an error is shown and the editor stays open.
  void SaveAndExit();

  QListWidget* CategoryList() const { return categories_; }
  QListWidget* ProfileList() const { return profiles_list_; }
  ProfileFrame* Frame() const { return frame_; }
  QToolButton* NewAudioButton() const { return new_audio_; }
  QToolButton* NewVideoButton() const { return new_video_; }
  QToolButton* DeleteButton() const { return delete_; }
  QToolButton* SaveButton() const { return save_; }

  // Runs the editor modally on `profile`; the profile it ended with (nullptr: none).
  static TAVProfile* EditProfile(TAVProfileList& profiles, Host& host, TAVProfile* profile,
                                 QWidget* parent = nullptr);

 private:
  void CategoryChanged();
  void ShowEntry(int row);
  void UpdateButtons();

  TAVProfileList& profiles_;
  Host& host_;
  TAVProfile* current_ = nullptr;
  QListWidget* categories_ = nullptr;
  QListWidget* profiles_list_ = nullptr;
  ProfileFrame* frame_ = nullptr;
  QToolButton* new_audio_ = nullptr;
  QToolButton* new_video_ = nullptr;
  QToolButton* delete_ = nullptr;
  QToolButton* save_ = nullptr;
};

}  // namespace tidefin::gui

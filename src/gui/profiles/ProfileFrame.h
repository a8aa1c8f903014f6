#pragma once
// The editing controls of one custom audio or custom video profile. Every change of a control is
// written into the profile at once; a value whose list shows no selection is left as it is.
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLineEdit;

namespace tidefin {
class TAVCustomAudioProfile;
}

namespace tidefin::gui {

class ProfileFrame : public QWidget {
  Q_OBJECT
 public:
  explicit ProfileFrame(QWidget* parent = nullptr);

  // Loads the controls from the profile (nullptr: none shown, the controls disabled). The video
  // lists are filled for a video profile, and empty and disabled for an audio profile.
  void ShowProfile(TAVCustomAudioProfile* profile);
  TAVCustomAudioProfile* Profile() const { return profile_; }

  QLineEdit* DescriptionEdit() const { return description_; }
  QLineEdit* ExtensionEdit() const { return extension_; }
  QComboBox* FormatBox() const { return format_; }
  QComboBox* SampleRateBox() const { return sample_rate_; }
  QComboBox* AudioEncoderBox() const { return audio_encoder_; }
  QComboBox* ChannelBox() const { return channels_; }
  QComboBox* AudioBitrateBox() const { return audio_bitrate_; }
  QComboBox* FrameSizeBox() const { return frame_size_; }
  QComboBox* VideoEncoderBox() const { return video_encoder_; }
  QComboBox* FrameRateBox() const { return frame_rate_; }
  QComboBox* VideoBitrateBox() const { return video_bitrate_; }

 signals:
  // The description edit changed the shown profile's description (trimmed).
  void DescriptionChanged(const QString& description);

 private:
  void FillVideoLists();
  void ProfileChanged();

  TAVCustomAudioProfile* profile_ = nullptr;
  bool showing_ = false;
  QString shown_description_;  // the profile's name as shown, before the user edits it
  QLineEdit* description_ = nullptr;
  QLineEdit* extension_ = nullptr;
  QComboBox* format_ = nullptr;
  QComboBox* sample_rate_ = nullptr;
  QComboBox* audio_encoder_ = nullptr;
  QComboBox* channels_ = nullptr;
  QComboBox* audio_bitrate_ = nullptr;
  QComboBox* frame_size_ = nullptr;
  QComboBox* video_encoder_ = nullptr;
  QComboBox* frame_rate_ = nullptr;
  QComboBox* video_bitrate_ = nullptr;
};

}  // namespace tidefin::gui

#pragma once
// What the chosen profile makes: its video settings and its audio settings, side by side.
#include <QWidget>

class QGroupBox;
class QLabel;

namespace tidefin::gui {

class VideoInfoFrame : public QWidget {
  Q_OBJECT
 public:
  explicit VideoInfoFrame(QWidget* parent = nullptr);

  // Channels: 0 or less is "mono", else "stereo".
  void SetAudioInfo(const QString& encoder, int sample_rate, double bitrate, int channels);
  void SetVideoInfo(const QString& encoder, int width, int bitrate, double frame_rate, int height);
  void ClearAudioInfo();
  void ClearVideoInfo();

  QLabel* VideoEncoder() const { return v_encoder_; }
  QLabel* FrameRate() const { return frame_rate_; }
  QLabel* FrameSize() const { return frame_size_; }
  QLabel* VideoBitrate() const { return v_bitrate_; }
  QLabel* AudioEncoder() const { return a_encoder_; }
  QLabel* Channels() const { return channels_; }
  QLabel* SampleRate() const { return sample_rate_; }
  QLabel* AudioBitrate() const { return a_bitrate_; }
  QGroupBox* AudioGroup() const { return audio_group_; }

 private:
  QLabel* v_encoder_;
  QLabel* frame_rate_;
  QLabel* frame_size_;
  QLabel* v_bitrate_;
  QLabel* a_encoder_;
  QLabel* channels_;
  QLabel* sample_rate_;
  QLabel* a_bitrate_;
  QGroupBox* audio_group_ = nullptr;
};

}  // namespace tidefin::gui

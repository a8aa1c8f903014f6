#include "wizard/VideoInfoFrame.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>

namespace tidefin::gui {

namespace {

QLabel* ValueLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The shortest text of a bit rate: "12.2", "128".
QString ShortNumber(double v) { return QString::number(v, 'g', 15); }

}  // namespace

VideoInfoFrame::VideoInfoFrame(QWidget* parent)
    : QWidget(parent),
      v_encoder_(ValueLabel(this)),
      frame_rate_(ValueLabel(this)),
      frame_size_(ValueLabel(this)),
      v_bitrate_(ValueLabel(this)),
      a_encoder_(ValueLabel(this)),
      channels_(ValueLabel(this)),
      sample_rate_(ValueLabel(this)),
      a_bitrate_(ValueLabel(this)) {
  auto* video = new QGroupBox(tr("视频信息"), this);
  auto* vf = new QFormLayout(video);
  vf->addRow(tr("视频编码器"), v_encoder_);
  vf->addRow(tr("帧率"), frame_rate_);
  vf->addRow(tr("屏幕尺寸"), frame_size_);
  vf->addRow(tr("视频码率(kbps)"), v_bitrate_);
  audio_group_ = new QGroupBox(tr("音频信息"), this);
  auto* audio = audio_group_;
  auto* af = new QFormLayout(audio);
  af->addRow(tr("音频编码器"), a_encoder_);
  af->addRow(tr("声道"), channels_);
  af->addRow(tr("采样率"), sample_rate_);
  af->addRow(tr("音频码率(kbps)"), a_bitrate_);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(video, 1);
  layout->addWidget(audio, 1);
  // The audio side is shown disabled (it only informs), but its values stay as legible as the
  // video side's: their disabled text takes the normal text colour.
  audio->setEnabled(false);
  for (QLabel* value : {a_encoder_, channels_, sample_rate_, a_bitrate_}) {
    QPalette legible = value->palette();
    legible.setColor(QPalette::Disabled, QPalette::WindowText, legible.color(QPalette::Active, QPalette::WindowText));
    value->setPalette(legible);
  }
}

void VideoInfoFrame::SetAudioInfo(const QString& encoder, int sample_rate, double bitrate, int channels) {
  a_encoder_->setText(encoder);
  channels_->setText(channels <= 0 ? tr("mono") : tr("stereo"));
  sample_rate_->setText(QString::number(sample_rate));
  a_bitrate_->setText(ShortNumber(bitrate));
}

void VideoInfoFrame::SetVideoInfo(const QString& encoder, int width, int bitrate, double frame_rate, int height) {
  v_encoder_->setText(encoder);
  // A profile that keeps the source's picture size or frame rate has none of its own to show.
  frame_size_->setText(width > 0 && height > 0 ? QString("%1x%2").arg(width).arg(height) : QString());
  frame_rate_->setText(frame_rate > 0 ? QString::asprintf("%.2f", frame_rate) : QString());
  v_bitrate_->setText(QString::number(bitrate));
}

void VideoInfoFrame::ClearAudioInfo() {
  for (QLabel* l : {a_encoder_, channels_, sample_rate_, a_bitrate_}) l->clear();
}

void VideoInfoFrame::ClearVideoInfo() {
  for (QLabel* l : {v_encoder_, frame_rate_, frame_size_, v_bitrate_}) l->clear();
}

}  // namespace tidefin::gui

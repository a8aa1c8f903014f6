/*
 * A form that edits one TAVCustomAudioProfile, with a video group that is enabled only for
 * TAVCustomVideoProfile. ShowProfile loads the widgets while showing_ is set, so their change
 * signals write nothing back. Any later edit calls ProfileChanged, which copies every widget into
 * the profile. Combo positions map to the profile's enum values, while the rate lists are parsed
 * as numbers. The video lists are filled when a video profile is shown and emptied otherwise.
 */
#include "profiles/ProfileFrame.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/Translations.h"
#include "profiles/AVProfile.h"

namespace tidefin::gui {

namespace {

const char* const kSampleRates[] = {"8000", "16000", "22050", "32000", "41000", "44100", "48000"};
const char* const kAudioBitrates[] = {"12.2", "32",  "64",  "80",  "96", "112",
                                      "128",  "160", "192", "224", "448"};
const char* const kVideoBitrates[] = {
    "128",  "192",  "256",  "384",  "512",  "640",  "768",  "900",  "1000",  "1200",  "1500",
    "1800", "2000", "2500", "3000", "4000", "5000", "6000", "8000", "12000", "15000", "35000"};

// Works for any range of C strings, such as the tables above and the name tables.
template <class Texts>
QComboBox* List(const Texts& texts, QWidget* parent) {
  auto* box = new QComboBox(parent);
  for (const char* text : texts) box->addItem(QString::fromUtf8(text));
  return box;
}

// The entry showing exactly this text, -1 (no selection) when there is none.
void SelectText(QComboBox* box, const QString& text) {
  // A value not in the list leaves the box blank, and ProfileChanged then leaves that field
  // untouched.
  box->setCurrentIndex(box->findText(text, Qt::MatchExactly));
}

}  // namespace

ProfileFrame::ProfileFrame(QWidget* parent) : QWidget(parent) {
  description_ = new QLineEdit(this);
  extension_ = new QLineEdit(this);
  format_ = List(FormatNames, this);
  auto* top = new QFormLayout;
  top->addRow(tr("格式描述"), description_);
  top->addRow(tr("格式后缀"), extension_);
  top->addRow(tr("文件格式"), format_);

  auto* audio = new QGroupBox(tr("音频设置"), this);
  sample_rate_ = List(kSampleRates, audio);
  audio_encoder_ = List(AudioEncoderNames, audio);
  channels_ = List(AudioChannelsNames, audio);
  audio_bitrate_ = List(kAudioBitrates, audio);
  auto* audio_form = new QFormLayout(audio);
  audio_form->addRow(tr("采样率"), sample_rate_);
  audio_form->addRow(tr("音频编码器"), audio_encoder_);
  audio_form->addRow(tr("声道"), channels_);
  audio_form->addRow(tr("音频码率(kbps)"), audio_bitrate_);

  auto* video = new QGroupBox(tr("视频设置"), this);
  frame_size_ = new QComboBox(video);
  video_encoder_ = new QComboBox(video);
  frame_rate_ = new QComboBox(video);
  video_bitrate_ = new QComboBox(video);
  auto* video_form = new QFormLayout(video);
  video_form->addRow(tr("屏幕尺寸"), frame_size_);
  video_form->addRow(tr("视频编码器"), video_encoder_);
  video_form->addRow(tr("帧率"), frame_rate_);
  video_form->addRow(tr("视频码率(kbps)"), video_bitrate_);

  auto* groups = new QHBoxLayout;
  groups->addWidget(audio, 1);
  groups->addWidget(video, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(top);
  layout->addLayout(groups);

  for (QComboBox* box : {format_, sample_rate_, audio_encoder_, channels_, audio_bitrate_,
                         frame_size_, video_encoder_, frame_rate_, video_bitrate_})
    connect(box, &QComboBox::currentIndexChanged, this, &ProfileFrame::ProfileChanged);
  connect(extension_, &QLineEdit::textChanged, this, &ProfileFrame::ProfileChanged);
  connect(description_, &QLineEdit::textChanged, this, [this] {
    // A change made while loading a profile, or with no profile shown, is not written back.
    if (showing_ || !profile_) return;
    ProfileChanged();
    // The new name goes out as stored, so the editor's list entry matches it.
    emit DescriptionChanged(QString::fromStdString(profile_->Description()));
  });
  // The frame starts empty and disabled.
  ShowProfile(nullptr);
}

void ProfileFrame::FillVideoLists() {
  // Filled only when empty; clearing the lists for an audio profile makes the next video profile
  // fill them again.
  if (frame_size_->count() > 0) return;
  for (const TFrameSize& size : FrameSizes) frame_size_->addItem(QString::fromUtf8(size.Name));
  for (const char* name : VideoEncoderNames) video_encoder_->addItem(QString::fromUtf8(name));
  for (const char* name : FrameRateNames) frame_rate_->addItem(QString::fromUtf8(name));
  for (const char* rate : kVideoBitrates) video_bitrate_->addItem(QString::fromUtf8(rate));
}

void ProfileFrame::ShowProfile(TAVCustomAudioProfile* profile) {
  showing_ = true;
  profile_ = profile;
  setEnabled(profile != nullptr);
  auto* video = dynamic_cast<TAVCustomVideoProfile*>(profile);
  if (video) {
    FillVideoLists();
    // The row numbers equal the enum values, because the lists are filled in table order.
    frame_size_->setCurrentIndex(static_cast<int>(video->FrameSize()));
    video_encoder_->setCurrentIndex(static_cast<int>(video->VideoEncoder()));
    frame_rate_->setCurrentIndex(static_cast<int>(video->FrameRate()));
    SelectText(video_bitrate_, QString::number(video->VideoBitrate()));
  } else {
    for (QComboBox* box : {frame_size_, video_encoder_, frame_rate_, video_bitrate_}) box->clear();
  }
  for (QComboBox* box : {frame_size_, video_encoder_, frame_rate_, video_bitrate_})
    box->setEnabled(video != nullptr);
  if (profile) {
    audio_encoder_->setCurrentIndex(static_cast<int>(profile->AudioEncoder()));
    channels_->setCurrentIndex(static_cast<int>(profile->AudioChannels()));
    // 'g' with 15 digits gives "12.2" for 12.2 and "128" for 128, matching the list texts.
    SelectText(audio_bitrate_, QString::number(profile->AudioBitrate(), 'g', 15));
    SelectText(sample_rate_, QString::number(profile->SampleRate()));
    // The catalogue's names are shown in the interface's language; the stored name changes only
    // when the user edits the text.
    shown_description_ = CoreText(profile->Description());
    description_->setText(shown_description_);
    extension_->setText(QString::fromStdString(profile->Extension()));
    format_->setCurrentIndex(static_cast<int>(profile->Format()));
  } else {
    for (QComboBox* box : {format_, sample_rate_, audio_encoder_, channels_, audio_bitrate_})
      box->setCurrentIndex(-1);
    shown_description_.clear();
    description_->clear();
    extension_->clear();
  }
  showing_ = false;
}

void ProfileFrame::ProfileChanged() {
  if (showing_ || !profile_) return;
  TAVCustomAudioProfile& p = *profile_;
  // Each field is written only when its box has a selection.
  if (sample_rate_->currentIndex() >= 0) p.SetSampleRate(sample_rate_->currentText().toInt());
  if (audio_encoder_->currentIndex() >= 0)
    p.SetAudioEncoder(static_cast<TCustomAudioEncoder>(audio_encoder_->currentIndex()));
  if (channels_->currentIndex() >= 0)
    p.SetAudioChannels(static_cast<TCustomAudioChannels>(channels_->currentIndex()));
  if (format_->currentIndex() >= 0)
    p.SetFormat(static_cast<TCustomAVFormat>(format_->currentIndex()));
  if (audio_bitrate_->currentIndex() >= 0)
    p.SetAudioBitrate(audio_bitrate_->currentText().toDouble());
  p.SetExtension(extension_->text().trimmed().toStdString());
  // Left unchanged while the text still equals the translated name, so a catalogue name is not
  // replaced by its translation.
  if (description_->text() != shown_description_) p.SetDescription(description_->text().trimmed().toStdString());
  if (auto* video = dynamic_cast<TAVCustomVideoProfile*>(profile_)) {
    // A size outside the table shows as "Original": only choosing another row changes it.
    const int size = frame_size_->currentIndex();
    // The size is written only when a different row is chosen, so a size outside the table
    // survives other edits.
    if (size >= 0 && size != static_cast<int>(video->FrameSize())) {
      video->SetFrameWidth(FrameSizes[static_cast<size_t>(size)].Width);
      video->SetFrameHeight(FrameSizes[static_cast<size_t>(size)].Height);
    }
    if (video_encoder_->currentIndex() >= 0)
      video->SetVideoEncoder(static_cast<TCustomVideoEncoder>(video_encoder_->currentIndex()));
    if (frame_rate_->currentIndex() >= 0)
      video->SetFrameRate(static_cast<TCustomFrameRate>(frame_rate_->currentIndex()));
    if (video_bitrate_->currentIndex() >= 0)
      video->SetVideoBitrate(video_bitrate_->currentText().toInt());
  }
}

}  // namespace tidefin::gui

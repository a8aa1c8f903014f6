#pragma once
// The new conversion wizard: page 1 chooses the source (a file, or a DVD title with angle and
// chapters), the category, the profile and the save path; page 2 adds video filters. It returns
// the request the converting node runs.
#include <memory>
#include <vector>

#include <QDialog>

#include "engine/AVConverter.h"
#include "filters/AVFilter.h"
#include "sources/Dvd.h"
#include "tasks/ConversionSettings.h"
#include "wizard/SourceCheck.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QToolButton;

namespace tidefin {
class TAVProfile;
}

namespace tidefin::gui {

class AppContext;
class CategoryPicker;
class TFramePreview;
class VideoInfoFrame;

class NewConversionWizard : public QDialog {
  Q_OBJECT
 public:
  enum SourceTab { kFileTab = 0, kDvdTab = 1 };

  explicit NewConversionWizard(AppContext& context, QWidget* parent = nullptr);
  ~NewConversionWizard() override;

  // The source file as a caller gives it (a dropped or handed-over file). It is taken as it is;
  // when it is missing, unreadable or no media file, a message naming it and the reason follows
  // once the event loop runs, and the preview stays closed.
  void SetSourceFile(const QString& file);
  QString SourceFile() const;
  // A file chosen by the user: checked first; the message and false (the previous source stays)
  // when it is missing, unreadable or no media file.
  bool ChooseSourceFile(const QString& file);
  // A DVD (drive device, VIDEO_TS folder or disc image) added to the drive list and scanned.
  void ChooseDvd(const QString& path);
  // Scans the drive at this index of the drive list (nothing when it was scanned last).
  void ScanDvd(int index);
  const TDvdInfo* DvdInfo() const { return dvd_info_.get(); }
  int ScanCount() const { return scan_count_; }

  QString SavePath() const;
  void SetSavePath(const QString& path);
  QLineEdit* SavePathEdit() const { return save_path_; }
  // Selects a profile as the user's choice: later sources no longer change it.
  bool SelectProfile(const QString& category, const QString& description);
  TAVProfile* CurrentProfile() const;
  // The filters of page 2, in list order (the wizard owns them).
  void AddFilter(std::unique_ptr<TAVFilter> filter);
  const std::vector<std::unique_ptr<TAVFilter>>& Filters() const { return filters_; }
  // The trim range in seconds (end 0: to the end of the source).
  void SetTrimRange(double start, double end);

  // Whether next and finish are offered: a source, a save path and a profile.
  bool CanFinish() const;
  bool SourceReady() const;
  // Checks what finishing needs (a target that is not the source, consent to a save name whose
  // extension is not the profile's, consent to replace an existing file, a sound trim range) and
  // closes with OK; false when something stopped it.
  bool Finish();
  // The request the wizard describes (the profile applied; a new DVD stream on the DVD tab).
  std::unique_ptr<TConversionSettings> GetConversionSettings();

  QTabWidget* SourceTabs() const { return source_tabs_; }
  QComboBox* DvdBox() const { return dvd_; }
  QComboBox* TitleBox() const { return title_; }
  QComboBox* AngleBox() const { return angle_; }
  QComboBox* ChapterBox() const { return chapter_; }
  QComboBox* ThroughBox() const { return through_; }
  QComboBox* ProfileCategoryBox() const { return profile_category_; }
  QComboBox* ProfileBox() const { return profile_; }
  QPushButton* EditProfileButton() const { return edit_profile_; }
  // Opens the profile editor on the current profile and selects the profile it ended with; when
  // it ended with none, the previous profile stays if it still exists, else the category's first.
  void EditProfile();
  CategoryPicker* Category() const { return category_; }
  VideoInfoFrame* Info() const { return info_; }
  TFramePreview* Preview() const { return preview_; }
  QPushButton* NextButton() const { return next_; }
  QPushButton* FinishButton() const { return finish_; }
  QPushButton* BackButton() const { return back_; }
  QStackedWidget* Pages() const { return pages_; }
  QListWidget* FilterList() const { return filter_list_; }
  // Evaluates the buttons' enable rule now (a 300 ms timer does it too).
  void UpdateButtons();

  // Runs the wizard on `file` (may be empty); the request when finished, else nullptr.
  static std::unique_ptr<TConversionSettings> ExecuteNewConversion(const QString& file, AppContext& context,
                                                                   QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWidget* BuildSourcePage();
  QWidget* BuildFilterPage();
  void FillDrives();
  // Takes a checked source file; until the user chooses a profile, a source without pictures
  // starts on the first sound profile and one with pictures on the first profile.
  void TakeSource(const QString& file, const SourceCheck& check);
  int ProfileCategoryIndex(const QString& name) const;
  // The message about a handed source, once the wizard is the active window (so that the box
  // belongs to it and the wizard has the focus again when the box closes).
  void ShowSourceProblem();
  void TitleChanged();
  void CategoryChanged();
  void ProfileChanged();
  void UpdateTargetName();
  void UpdateSavePath();
  void ApplyProfile();
  void NewFilter(std::unique_ptr<TAVFilter> filter);
  void EditFilter();
  void DeleteFilter();
  QString DvdPath() const;
  QString OutputFolder() const;
  // Opens the chosen source in the preview (a DVD title through a stream of its own), or stops
  // the preview when there is none.
  void UpdatePreview();
  QString PreviewUrl();
  void FiltersChanged();

  AppContext& context_;
  TAVConverter converter_;
  QStackedWidget* pages_ = nullptr;
  QTabWidget* source_tabs_ = nullptr;
  QLineEdit* source_ = nullptr;
  QComboBox* dvd_ = nullptr;
  QComboBox* title_ = nullptr;
  QComboBox* angle_ = nullptr;
  QComboBox* chapter_ = nullptr;
  QComboBox* through_ = nullptr;
  CategoryPicker* category_ = nullptr;
  QComboBox* profile_category_ = nullptr;
  QComboBox* profile_ = nullptr;
  QPushButton* edit_profile_ = nullptr;
  QLineEdit* save_path_ = nullptr;
  VideoInfoFrame* info_ = nullptr;
  TFramePreview* preview_ = nullptr;
  // The title stream the preview reads; the one before is forgotten when a new one is made, and
  // freed once the preview that read it has let go of it.
  std::shared_ptr<TByteStream> preview_stream_;
  int preview_stream_id_ = 0;
  QListWidget* filter_list_ = nullptr;
  QToolButton* new_filter_ = nullptr;
  QToolButton* edit_filter_ = nullptr;
  QToolButton* delete_filter_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* finish_ = nullptr;
  QTimer* update_timer_ = nullptr;
  std::unique_ptr<TDvdInfo> dvd_info_;
  int dvd_index_ = -1;
  int scan_count_ = 0;
  bool scanning_ = false;
  // The file source failed its check: no preview is tried (its message is out already).
  bool source_problem_ = false;
  QString pending_problem_;
  // The user (or a caller on the user's behalf) chose the profile.
  bool profile_chosen_ = false;
  double trim_start_ = 0;
  double trim_end_ = 0;
  std::vector<std::unique_ptr<TAVFilter>> filters_;
};

}  // namespace tidefin::gui

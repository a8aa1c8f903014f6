#pragma once
// A new conversion: a source file, an output profile and the target file, turned into a request
// the converting node runs.
#include <memory>

#include <QDialog>

#include "tasks/ConversionSettings.h"

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;

namespace tidefin {
class TAVConfiguration;
class TAVProfile;
class TAVProfileList;
class Host;
}  // namespace tidefin

namespace tidefin::gui {

class NewConversionDialog : public QDialog {
  Q_OBJECT
 public:
  NewConversionDialog(TAVProfileList& profiles, TAVConfiguration& configuration, Host& host,
                      QWidget* parent = nullptr);

  void SetSourceFile(const QString& file);
  QString SourceFile() const;
  QString TargetFile() const;
  void SetTargetFile(const QString& file);
  // Selects a profile by category and description; false when there is none.
  bool SelectProfile(const QString& category, const QString& description);
  TAVProfile* CurrentProfile() const;
  QPushButton* FinishButton() const { return finish_; }

  // The request the dialog describes (the profile applied with the configured thread count).
  std::unique_ptr<TConversionSettings> GetConversionSettings() const;

  // Runs the dialog on `file` (may be empty); the request when the user finished, else nullptr.
  static std::unique_ptr<TConversionSettings> ExecuteNewConversion(const QString& file, TAVProfileList& profiles,
                                                                   TAVConfiguration& configuration, Host& host,
                                                                   QWidget* parent = nullptr);

 private:
  void FillProfiles();
  void UpdateTargetName();
  void UpdateFinish();
  QString OutputFolder() const;

  TAVProfileList& profiles_;
  TAVConfiguration& configuration_;
  Host& host_;
  QLineEdit* source_;
  QComboBox* category_;
  QComboBox* profile_;
  QLineEdit* target_;
  QPushButton* finish_;
};

}  // namespace tidefin::gui

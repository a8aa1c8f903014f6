#pragma once
// The completion alert: a small frameless window at the bottom right of the screen's free area
// that names the converted file, fades in, stays 40 seconds, fades out and closes itself. Several
// alerts stack upwards without overlapping, and none covers an open modal dialog (the wizard):
// they take the free places beside or above it.
#include <QPointer>
#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTimer;

namespace tidefin {
class Host;
}

namespace tidefin::gui {

class DesktopAlert : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 270;
  static constexpr int kHeight = 150;
  static constexpr int kDisplayMs = 40000;

  DesktopAlert(const QString& file, Host& host, QWidget* parent = nullptr);
  ~DesktopAlert() override;

  // Creates and shows an alert (it frees itself when it closes).
  static DesktopAlert* ShowAlert(const QString& file, Host& host);
  // The alerts on screen, oldest first.
  static QList<DesktopAlert*> OpenAlerts();
  // Moves the alerts that cover `window` to free places (a modal dialog that has just shown).
  static void KeepClearOf(const QWidget* window);

  const QString& File() const { return file_; }
  QPushButton* FolderButton() const { return folder_; }
  QPushButton* CloseButton() const { return close_; }
  QTimer* DisplayTimer() const { return display_; }
  QLabel* Message() const { return message_; }
  // "Folder" and a click on the text: the file shown in its folder, or an error when it is gone.
  void OpenFolder();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Place();
  void FadeOut();

  QString file_;
  Host& host_;
  QLabel* message_;
  QPushButton* folder_;
  QPushButton* close_;
  QTimer* display_;
  QPropertyAnimation* fade_ = nullptr;
  QPoint drag_offset_;
};

}  // namespace tidefin::gui

#pragma once
// The core's host inside the desktop application: the main thread is Qt's GUI thread, hand-overs
// are queued invocations on the application object, boxes are QMessageBoxes, and the desktop
// actions go through QDesktopServices and the freedesktop file manager interface.
#include <QObject>

#include "host/Host.h"

namespace tidefin::gui {

class QtHost : public QObject, public Host {
  Q_OBJECT
 public:
  QtHost();
  ~QtHost() override;

  void RunOnMain(const std::function<void()>& fn) override;
  void PostToMain(std::function<void()> fn) override;
  void ProcessMessages() override;
  bool IsMainThread() const override;
  void RunUntil(const std::function<bool()>& done, int poll_ms = 50) override;

  // Boxes may be asked for from any thread; they are shown on the main thread. Subclasses (tests)
  // replace the Show* functions and Confirm to answer without a window.
  void ShowErrorBox(const std::string& text) override;
  void ShowWarningBox(const std::string& text) override;
  void ShowInfoBox(const std::string& text) override;
  bool ConfirmBox(const std::string& text) override;

  void OpenDocument(const std::string& path) override;
  void ShowInFolder(const std::string& path) override;
  void ShutdownComputer() override;
  int ProcessorCount() const override;

 protected:
  virtual void ShowError(const QString& text);
  virtual void ShowWarning(const QString& text);
  virtual void ShowInfo(const QString& text);
  virtual bool Confirm(const QString& text);

 private:
  // How many worker hand-overs the main thread is running right now (nested ones count twice).
  int hand_overs_running_ = 0;
};

}  // namespace tidefin::gui

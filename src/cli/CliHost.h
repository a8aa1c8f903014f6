#pragma once
// The command-line tool's host: the main thread runs a loop of queued work; message boxes are
// printed on stderr; a confirmation is answered "no" (nobody is there to answer it).
#include "host/MainLoopHost.h"

namespace tidefin {

class CliHost final : public MainLoopHost {
 public:
  void ShowErrorBox(const std::string& text) override;
  void ShowInfoBox(const std::string& text) override;
  void ShowWarningBox(const std::string& text) override;
  bool ConfirmBox(const std::string& text) override;
  void OpenDocument(const std::string& path) override;
  void ShowInFolder(const std::string& path) override;
  void ShutdownComputer() override;

  int error_boxes = 0;
};

}  // namespace tidefin

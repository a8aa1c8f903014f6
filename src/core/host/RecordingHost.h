#pragma once
// A host for tests: the creating thread is the main thread; every box, desktop action and
// shutdown request is recorded instead of shown; confirmations answer with a preset value.
#include <mutex>
#include <string>
#include <vector>

#include "MainLoopHost.h"

namespace tidefin {

class RecordingHost : public MainLoopHost {
 public:
  struct Box {
    std::string caption;  // "Error", "Information" or "Warning" (a warning or a confirmation)
    std::string text;
  };

  void ShowErrorBox(const std::string& text) override { Record("Error", text); }
  void ShowInfoBox(const std::string& text) override { Record("Information", text); }
  void ShowWarningBox(const std::string& text) override { Record("Warning", text); }
  bool ConfirmBox(const std::string& text) override {
    Record("Warning", text);
    return confirm_answer;
  }
  void OpenDocument(const std::string& path) override { Record("open", path); }
  void ShowInFolder(const std::string& path) override { Record("show", path); }
  void ShutdownComputer() override { Record("shutdown", ""); }
  int ProcessorCount() const override { return processor_count; }

  std::vector<Box> Boxes() const {
    std::lock_guard lock(m_);
    return boxes_;
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> r;
    for (const auto& b : Boxes())
      if (b.caption == "Error") r.push_back(b.text);
    return r;
  }
  std::vector<std::string> Warnings() const {
    std::vector<std::string> r;
    for (const auto& b : Boxes())
      if (b.caption == "Warning") r.push_back(b.text);
    return r;
  }
  void ClearBoxes() {
    std::lock_guard lock(m_);
    boxes_.clear();
  }

  bool confirm_answer = true;
  int processor_count = 2;

 private:
  void Record(const char* caption, const std::string& text) {
    std::lock_guard lock(m_);
    boxes_.push_back({caption, text});
  }
  mutable std::mutex m_;
  std::vector<Box> boxes_;
};

// Installs a host as the current one for a scope.
class ScopedHost {
 public:
  explicit ScopedHost(Host& host) { SetCurrentHost(&host); }
  ~ScopedHost() { SetCurrentHost(nullptr); }
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;
};

}  // namespace tidefin

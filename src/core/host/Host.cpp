#include "Host.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "MainLoopHost.h"

namespace tidefin {

namespace {

// Used until a front end installs its own host: boxes go to stderr, a confirmation is refused.
class ConsoleHost final : public MainLoopHost {
 public:
  // Nobody pumps a loop for this host, so work for the "main thread" runs at once, one at a time.
  void RunOnMain(const std::function<void()>& fn) override {
    std::lock_guard lock(run_);
    fn();
  }
  void PostToMain(std::function<void()> fn) override { RunOnMain(fn); }
  void ShowErrorBox(const std::string& text) override { Print("Error", text); }
  void ShowInfoBox(const std::string& text) override { Print("Information", text); }
  void ShowWarningBox(const std::string& text) override { Print("Warning", text); }
  bool ConfirmBox(const std::string& text) override {
    Print("Warning", text);
    return false;
  }
  void OpenDocument(const std::string&) override {}
  void ShowInFolder(const std::string&) override {}
  void ShutdownComputer() override {}

 private:
  static void Print(const char* caption, const std::string& text) {
    static std::mutex m;
    std::lock_guard lock(m);
    std::cerr << caption << ": " << text << std::endl;
  }
  std::recursive_mutex run_;
};

std::atomic<Host*> g_host{nullptr};

Host& ConsoleHostInstance() {
  static ConsoleHost host;
  return host;
}

}  // namespace

Host& CurrentHost() {
  Host* h = g_host.load();
  return h ? *h : ConsoleHostInstance();
}

void SetCurrentHost(Host* host) { g_host.store(host); }

void ShowErrorBox(const std::string& text) {
  Host& h = CurrentHost();
  h.RunOnMain([&] { h.ShowErrorBox(text); });
}

void ShowInfoBox(const std::string& text) {
  Host& h = CurrentHost();
  h.RunOnMain([&] { h.ShowInfoBox(text); });
}

void ShowWarningBox(const std::string& text) {
  Host& h = CurrentHost();
  h.RunOnMain([&] { h.ShowWarningBox(text); });
}

bool ConfirmBox(const std::string& text) {
  Host& h = CurrentHost();
  bool answer = false;
  h.RunOnMain([&] { answer = h.ConfirmBox(text); });
  return answer;
}

}  // namespace tidefin

#pragma once
// What the core needs from the front end it runs in: the main thread, message boxes and the few
// desktop actions. The GUI implements it with Qt, the CLI with its own main-thread loop, the tests
// with a recording fake.
#include <functional>
#include <string>

namespace tidefin {

class Host {
 public:
  virtual ~Host() = default;

  // Runs fn on the main thread and waits until it has run (called on the main thread: runs it at
  // once). Exceptions of fn reach the caller.
  virtual void RunOnMain(const std::function<void()>& fn) = 0;
  // Queues fn for the main thread and returns at once.
  virtual void PostToMain(std::function<void()> fn) = 0;
  // Lets the main thread handle what is pending for it (only called on the main thread).
  virtual void ProcessMessages() = 0;
  virtual bool IsMainThread() const = 0;
  // Main thread only: handles pending work until done() holds, checking it after each piece of
  // work and at least every poll_ms milliseconds.
  virtual void RunUntil(const std::function<bool()>& done, int poll_ms = 50) = 0;

  // Modal boxes, shown on the main thread: "Error", "Information", and a Yes/No "Warning".
  virtual void ShowErrorBox(const std::string& text) = 0;
  virtual void ShowInfoBox(const std::string& text) = 0;
  virtual bool ConfirmBox(const std::string& text) = 0;
  // Something the user should know that stops nothing (a file read only in part). Hosts without a
  // warning of their own show it as an information box.
  virtual void ShowWarningBox(const std::string& text) { ShowInfoBox(text); }

  virtual void OpenDocument(const std::string& path) = 0;
  virtual void ShowInFolder(const std::string& path) = 0;
  virtual void ShutdownComputer() = 0;
  virtual int ProcessorCount() const = 0;
};

// The process's host. Front ends install theirs at start; until then a console host is used
// (boxes on stderr, the first thread that asks is the main thread).
Host& CurrentHost();
void SetCurrentHost(Host* host);  // nullptr restores the console host

// Shows an error box through the current host from any thread (handed to the main thread).
void ShowErrorBox(const std::string& text);
void ShowInfoBox(const std::string& text);
void ShowWarningBox(const std::string& text);
bool ConfirmBox(const std::string& text);

}  // namespace tidefin

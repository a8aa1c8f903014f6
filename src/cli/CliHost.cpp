/*
 * Turns the host's message boxes and desktop actions into plain text for a terminal. Every box
 * goes through Print to stderr under a caption, and error boxes are counted in error_boxes so that
 * a caller can compare the count before and after a run. A confirmation prints its question and
 * always answers no. Opening a document or a folder prints the path on stdout.
 */
#include "CliHost.h"

#include <iostream>

namespace tidefin {

namespace {
// Ends a progress line that may be on the terminal before a message is printed.
void Print(const char* caption, const std::string& text) {
  // The carriage return starts the message at column zero, over a progress bar drawn with "\r",
  // and a newline is added only when the text lacks one.
  std::cerr << "\r" << caption << ": " << text;
  if (text.empty() || text.back() != '\n') std::cerr << '\n';
  std::cerr.flush();
}
}  // namespace

void CliHost::ShowErrorBox(const std::string& text) {
  ++error_boxes;
  Print("Error", text);
}

void CliHost::ShowInfoBox(const std::string& text) { Print("Information", text); }

void CliHost::ShowWarningBox(const std::string& text) { Print("warning", text); }

bool CliHost::ConfirmBox(const std::string& text) {
  Print("Warning", text + " (answered no)");
  return false;
}

void CliHost::OpenDocument(const std::string& path) { std::cout << path << '\n'; }

void CliHost::ShowInFolder(const std::string& path) { std::cout << path << '\n'; }

void CliHost::ShutdownComputer() { Print("Information", "shutdown requested; the command-line tool does not power off"); }

}  // namespace tidefin

/*
 * Runs a single conversion in the foreground for the command-line tool. RunConversion sets up a
 * TAVConverter from the settings, reports progress through its callbacks, and points SIGINT and
 * SIGTERM at a handler that only sets a flag. It then starts the conversion and runs the host's
 * loop until OnComplete sets done. The flag is checked both in OnProgress and in the loop's
 * predicate, and either check turns it into conv.Stop(). Afterwards the previous handlers are
 * restored and a ConvertReport is filled from the converter and from the change in the host's
 * error count.
 */
#include "Convert.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "engine/AVConverter.h"
#include "tasks/TaskNodes.h"
#include "util/Text.h"

namespace tidefin {

namespace {

// Atomic because it is written from the signal handler and read on the loop's thread.
std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) { g_interrupted.store(true); }

std::string Bar(int percent) {
  const int width = 30;
  // For example, 50 percent fills 15 of 30 places; clamping keeps the count of dots at zero or
  // more when the progress is out of range.
  const int filled = Clamp(percent, 0, 100) * width / 100;
  return std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.');
}

}  // namespace

ConvertReport RunConversion(CliHost& host, const TConversionSettings& settings, bool quiet, bool verbose) {
  ConvertReport report;
  TAVConverter conv(&host);
  conv.SetConvertOptions(settings.ConvertOptions());
  conv.InputFiles().Add(settings.SourceFile());
  conv.OutputFiles().Add(settings.TargetFile());
  if (settings.Duration() > 0) conv.SetDuration(settings.Duration());

  const bool tty = isatty(STDERR_FILENO) != 0;
  const auto started = std::chrono::steady_clock::now();
  // Set ten seconds in the past so that the first progress callback prints at once.
  auto last_print = started - std::chrono::seconds(10);
  bool done = false;
  bool printed_bar = false;

  auto print = [&](bool final) {
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - started).count();
    // Seconds of media converted per second of wall time; for example, 60 s converted in 30 s
    // prints 2.00x.
    const double speed = elapsed > 0 ? conv.ConvertedDuration() / elapsed : 0;
    const int percent = conv.Progress();
    if (tty) {
      std::fprintf(stderr, "\r[%s] %3d%%  %.2fx  left %s   ", Bar(percent).c_str(), percent, speed,
                   (final ? FormatHMS(0) : FormatLeftTime(conv)).c_str());
      printed_bar = true;
    } else {
      std::fprintf(stderr, "progress %d%% speed %.2fx converted %.2f s\n", percent, speed, conv.ConvertedDuration());
    }
    std::fflush(stderr);
  };

  conv.OnProgress = [&](TAVConverter&) {
    if (g_interrupted.load()) conv.Stop();
    if (quiet) return;
    const auto now = std::chrono::steady_clock::now();
    // A terminal redraws one line, so it is updated every 200 ms; a log gets a new line at most
    // once a second.
    if (now - last_print < std::chrono::milliseconds(tty ? 200 : 1000)) return;
    last_print = now;
    print(false);
  };
  if (verbose) {
    conv.OnLog = [](TAVConverter&, int level, const std::string& line) {
      std::fprintf(stderr, "\r[log %d] %s%s", level, line.c_str(), !line.empty() && line.back() == '\n' ? "" : "\n");
    };
  }
  conv.OnStopped = [&](TAVConverter&) { report.stopped = true; };
  conv.OnComplete = [&](TAVConverter&) { done = true; };

  const int errors_before = host.error_boxes;
  // Ctrl+C and a polite kill (SIGTERM) both stop the run, which then finishes a playable file.
  auto previous = std::signal(SIGINT, OnInterrupt);
  auto previous_term = std::signal(SIGTERM, OnInterrupt);
  conv.Convert();
  host.RunUntil([&] {
    if (g_interrupted.load()) conv.Stop();
    return done;
  });
  conv.WaitForCompletion();
  std::signal(SIGINT, previous);
  std::signal(SIGTERM, previous_term);

  // Only boxes shown during this run are counted, so earlier errors on the same host do not show
  // up here.
  report.errors = host.error_boxes - errors_before;
  report.failed = !conv.RunFailure().empty();
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  report.converted = conv.ConvertedDuration();
  report.shortfall = conv.Shortfall();
  // The status follows the result: an error box about something that did not stop the run (a
  // progress handler's failure) does not make a complete file a failure.
  report.completed =
      !report.failed && !report.stopped && std::filesystem::exists(settings.TargetFile());
  if (!quiet && !report.failed) {
    print(true);
    if (printed_bar) std::fputc('\n', stderr);
  }
  return report;
}

}  // namespace tidefin

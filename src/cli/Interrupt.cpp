/*
 * While an InterruptStopsTask lives, SIGINT and SIGTERM only set an atomic flag, which the
 * constructor clears and Interrupted reads; the destructor reinstates the handlers it replaced.
 */
#include "Interrupt.h"

#include <atomic>
#include <csignal>

namespace tidefin::cli {

namespace {

std::atomic<bool> g_interrupted{false};
void OnInterrupt(int) { g_interrupted.store(true); }

}  // namespace

InterruptStopsTask::InterruptStopsTask()
    : previous_(std::signal(SIGINT, OnInterrupt)),
      previous_term_(std::signal(SIGTERM, OnInterrupt)) {
  g_interrupted.store(false);
}

InterruptStopsTask::~InterruptStopsTask() {
  std::signal(SIGINT, previous_);
  std::signal(SIGTERM, previous_term_);
}

bool InterruptStopsTask::Interrupted() { return g_interrupted.load(); }

}  // namespace tidefin::cli

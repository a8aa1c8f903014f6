#pragma once
// Ctrl+C and SIGTERM while tasks run: instead of ending the tool, they raise a flag that the
// running command reads to stop its conversions, which then finish their files.
namespace tidefin::cli {

class InterruptStopsTask {
 public:
  InterruptStopsTask();
  ~InterruptStopsTask();
  InterruptStopsTask(const InterruptStopsTask&) = delete;
  InterruptStopsTask& operator=(const InterruptStopsTask&) = delete;

  // True once Ctrl+C or SIGTERM came while this object lived.
  static bool Interrupted();

 private:
  void (*previous_)(int);
  void (*previous_term_)(int);
};

}  // namespace tidefin::cli

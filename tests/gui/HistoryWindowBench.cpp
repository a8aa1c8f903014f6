// The main window over a large task history (bench/history.sh): opens the window on the user's
// settings folder from the environment, selects a category as a click in the category tree does,
// and measures the time until the task list has painted its first rows, how long paging down
// through the list takes per step, and the process's peak resident memory. Prints name=value
// lines.
//   tidefin-gui-history-bench CATEGORY_ID [PAGE_DOWNS]
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include "GuiTestbed.h"

using namespace tidefin;
using namespace tidefin::gui;
using namespace tidefin::test;

namespace {

// The kernel's figure for the most memory the process has held, in MiB.
double PeakResidentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// Counts the paints of a widget that happen while its model holds rows.
class PaintWatch : public QObject {
 public:
  explicit PaintWatch(QTreeView& view) : view_(view) { view.viewport()->installEventFilter(this); }
  int rows_painted = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == view_.viewport() && event->type() == QEvent::Paint && view_.model() &&
        view_.model()->rowCount() > 0)
      ++rows_painted;
    return false;
  }

 private:
  QTreeView& view_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::cerr << "usage: tidefin-gui-history-bench CATEGORY_ID [PAGE_DOWNS]\n";
    return 2;
  }
  const std::int64_t category = std::atoll(argv[1]);
  const int page_downs = argc > 2 ? std::atoi(argv[2]) : 100;

  QElapsedTimer started;
  started.start();
  TestHost host;
  TAVConfiguration configuration;
  AppContext context(host, configuration);
  TestWindow window(context);
  window.SetAlertsEnabled(false);
  window.resize(1280, 800);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    std::cerr << "the window was never shown\n";
    return 1;
  }
  QApplication::processEvents();
  const double window_shown = static_cast<double>(started.nsecsElapsed()) / 1e9;

  QTreeView& list = *window.TaskList();
  PaintWatch watch(list);
  QElapsedTimer selected;
  selected.start();
  window.SelectCategory(category);
  while (watch.rows_painted == 0 && selected.elapsed() < 60000) QApplication::processEvents(QEventLoop::AllEvents, 5);
  const double first_rows = static_cast<double>(selected.nsecsElapsed()) / 1e9;
  const int first_row_count = list.model()->rowCount();

  // Paging down as a user holding the key does: each step until the list has painted again.
  std::vector<double> step_ms;
  int slow_steps = 0;
  list.setFocus();
  for (int i = 0; i < page_downs; ++i) {
    const int painted = watch.rows_painted;
    QElapsedTimer step;
    step.start();
    QTest::keyClick(&list, Qt::Key_PageDown);
    while (watch.rows_painted == painted && step.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    step_ms.push_back(static_cast<double>(step.nsecsElapsed()) / 1e6);
    if (step_ms.back() > 100) {
      ++slow_steps;
      if (std::getenv("TIDEFIN_BENCH_VERBOSE"))
        std::cerr << "page down " << i << ": " << step_ms.back() << " ms, " << list.model()->rowCount() << " rows\n";
    }
  }
  std::sort(step_ms.begin(), step_ms.end());
  auto at = [&](double q) {
    return step_ms.empty() ? 0.0 : step_ms[std::min(step_ms.size() - 1, static_cast<size_t>(q * step_ms.size()))];
  };

  // A picture of the window after paging, for a look (TIDEFIN_BENCH_SHOT=file.png).
  if (const char* shot = std::getenv("TIDEFIN_BENCH_SHOT")) window.grab().save(QString::fromLocal8Bit(shot));

  std::cout << "window_shown_s=" << window_shown << "\n"
            << "category_first_rows_drawn_s=" << first_rows << "\n"
            << "first_rows=" << first_row_count << "\n"
            << "page_downs=" << step_ms.size() << "\n"
            << "page_down_p50_ms=" << at(0.5) << "\n"
            << "page_down_p90_ms=" << at(0.9) << "\n"
            << "page_downs_over_100_ms=" << slow_steps << "\n"
            << "page_down_max_ms=" << (step_ms.empty() ? 0.0 : step_ms.back()) << "\n"
            << "rows_after_paging=" << list.model()->rowCount() << "\n"
            << "peak_rss_mib=" << PeakResidentMiB() << "\n"
            << "host_errors=" << host.errors.size() << "\n";
  return host.errors.isEmpty() && watch.rows_painted > 0 ? 0 : 1;
}

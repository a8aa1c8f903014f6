// The main window's responsiveness while conversions run: starts N conversions of one source
// through the window (on the offscreen platform, with the user's settings folder from the
// environment), measures how late a 10 ms timer of the main thread fires until all have ended,
// and prints the figures as name=value lines.
//   tidefin-gui-bench SOURCE OUTPUT_FOLDER COUNT PROFILE THREADS
#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "GuiTestbed.h"
#include "engine/AVConverter.h"
#include "profiles/Catalogue.h"

using namespace tidefin;
using namespace tidefin::gui;
using namespace tidefin::test;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 6) {
    std::cerr << "usage: tidefin-gui-bench SOURCE OUTPUT_FOLDER COUNT PROFILE THREADS\n";
    return 2;
  }
  const std::string source = argv[1];
  const std::string out = argv[2];
  const int count = std::atoi(argv[3]);
  const std::string profile_name = argv[4];
  const int threads = std::atoi(argv[5]);

  TestHost host;
  TAVConfiguration configuration;
  AppContext context(host, configuration);
  TestWindow window(context);
  window.SetAlertsEnabled(false);
  window.show();
  TAVProfile* profile = FindProfile(context.Profiles(), profile_name);
  if (!profile) {
    std::cerr << "no such profile: " << profile_name << "\n";
    return 2;
  }
  int started = 0;
  window.wizard = [&](const QString&) {
    auto settings = std::make_unique<TConversionSettings>();
    settings->SetSourceFile(source);
    settings->SetTargetFile(out + "/gui-" + std::to_string(started++) + profile->Extension());
    settings->SetCategoryId(1);
    TAVConverter converter(&host);
    converter.ConvertOptions().SetThreadCount(threads);
    profile->ApplyToConverter(converter);
    settings->SetProfile(profile->Description());
    settings->SetConvertOptions(converter.ConvertOptions());
    return settings;
  };

  QElapsedTimer wall;
  wall.start();
  for (int i = 0; i < count; ++i) window.StartConversion();

  // Lateness of a 10 ms timer: how long a user's click would wait for the main thread.
  std::vector<double> late_ms;
  QElapsedTimer tick;
  tick.start();
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(10);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const double elapsed = static_cast<double>(tick.nsecsElapsed()) / 1e6;
    tick.restart();
    late_ms.push_back(std::max(0.0, elapsed - 10.0));
    if (context.Tree().ConvertingNode().Tasks().empty()) app.quit();
  });
  probe.start();
  QApplication::exec();
  const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;

  std::sort(late_ms.begin(), late_ms.end());
  auto at = [&](double q) {
    return late_ms.empty() ? 0.0 : late_ms[std::min(late_ms.size() - 1, static_cast<size_t>(q * late_ms.size()))];
  };
  std::cout << "gui_wall_s=" << seconds << "\n"
            << "latency_samples=" << late_ms.size() << "\n"
            << "latency_p50_ms=" << at(0.50) << "\n"
            << "latency_p99_ms=" << at(0.99) << "\n"
            << "latency_max_ms=" << (late_ms.empty() ? 0.0 : late_ms.back()) << "\n"
            << "host_errors=" << host.errors.size() << "\n";
  return host.errors.isEmpty() ? 0 : 1;
}

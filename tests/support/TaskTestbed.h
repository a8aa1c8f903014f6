#pragma once
// A task tree on a database file of its own, driven from the test thread as the main thread of a
// recording host, with views that record what the tree tells them.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/RecordingHost.h"
#include "support/TempDir.h"
#include "tasks/Configuration.h"
#include "tasks/PersistentManager.h"
#include "tasks/TaskNodes.h"

namespace tidefin::test {

// A request the task tests convert: MPEG-4 video and AAC sound, filed under `category_id`.
inline std::unique_ptr<TConversionSettings> TaskRequest(const std::filesystem::path& source,
                                                        const std::filesystem::path& target,
                                                        int64_t category_id = 0) {
  auto s = std::make_unique<TConversionSettings>();
  s->SetSourceFile(source.string());
  s->SetTargetFile(target.string());
  s->SetProfile("MPEG-4 test profile");
  s->SetCategoryId(category_id);
  s->ConvertOptions().VideoOptions().SetEncoderVideoCodecName("mpeg4");
  s->ConvertOptions().AudioOptions().SetEncoderAudioCodecName("aac");
  return s;
}

class RecordingViews : public TTaskViews {
 public:
  struct Event {
    std::string kind;  // "shown", "added", "refreshed", "removed", "log", "alert"
    const void* subject = nullptr;
    std::string text;  // the alert's file, the log's last line, the progress of a refresh
  };

  void ListShown(TNodeObject& node, const std::vector<TColumn>& columns) override {
    events.push_back({"shown", &node, std::to_string(columns.size())});
  }
  void RowAdded(TAVTask& task) override { events.push_back({"added", &task, {}}); }
  void RowRefreshed(TAVTask& task) override {
    events.push_back({"refreshed", &task, std::to_string(task.Converter().Progress())});
    if (on_refresh) on_refresh(task);
  }
  void RowRemoved(TAVTask& task) override { events.push_back({"removed", &task, {}}); }
  void LogChanged(TAVTask& task) override {
    events.push_back({"log", &task, task.Log().Empty() ? std::string() : task.Log()[task.Log().Count() - 1]});
  }
  void CompletionAlert(const std::string& file) override { events.push_back({"alert", nullptr, file}); }

  int Count(const std::string& kind, const void* subject = nullptr) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [&](const Event& e) {
      return e.kind == kind && (subject == nullptr || e.subject == subject);
    }));
  }
  // Position of the first event of that kind for the subject (-1: none).
  int First(const std::string& kind, const void* subject) const {
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i].kind == kind && events[i].subject == subject) return static_cast<int>(i);
    return -1;
  }
  int Last(const std::string& kind, const void* subject) const {
    for (size_t i = events.size(); i-- > 0;)
      if (events[i].kind == kind && events[i].subject == subject) return static_cast<int>(i);
    return -1;
  }

  std::vector<Event> events;
  std::function<void(TAVTask&)> on_refresh;
};

class TaskTestbed {
 public:
  static constexpr const char* kRootFolder = "/srv/conversion";

  TaskTestbed() : scoped_(host) { Open(); }
  ~TaskTestbed() { Close(); }

  std::string DbFile() const { return (dir / "app" / "av.cfg").string(); }

  // Drops the tree and the connection (as at program end) and opens both again.
  void Reopen() {
    Close();
    Open();
  }

  // Runs the main thread until pred() holds or the time is up; false when it is up.
  bool RunUntil(const std::function<bool()>& pred, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    host.RunUntil([&] { return pred() || std::chrono::steady_clock::now() >= end; }, 20);
    return pred();
  }

  // Number of rows a query on the database returns, and one text value.
  int64_t Scalar(const std::string& sql) {
    SqliteStatement q = db->Connection().Prepare(sql);
    return q.Step() ? q.Integer(0) : -1;
  }
  std::string ScalarText(const std::string& sql) {
    SqliteStatement q = db->Connection().Prepare(sql);
    return q.Step() ? (q.IsNull(0) ? "<null>" : q.Text(0)) : "<none>";
  }

  TempDir dir;
  RecordingHost host;
  TAVConfiguration configuration;
  std::unique_ptr<TPersistentManager> db;
  std::unique_ptr<TTaskTree> tree;
  RecordingViews views;

 private:
  void Open() {
    db = std::make_unique<TPersistentManager>(DbFile(), TPersistentManager::kRootCategoryName, kRootFolder);
    tree = std::make_unique<TTaskTree>(host, configuration, *db);
    tree->SetViews(&views);
    tree->BuildTree();
  }
  void Close() {
    tree.reset();
    db.reset();
  }

  ScopedHost scoped_;
};

}  // namespace tidefin::test

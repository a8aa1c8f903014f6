// The task history at scale, through the task tree as the window drives it: the first display of
// the converting node (its interrupted tasks), selecting a category (its first page of finished
// tasks) and deleting a category tree. Works on the task database of the settings folder in the
// environment; prints name=value lines.
//   tidefin-history-bench CATEGORY_ID TREE_TOP_ID
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "host/RecordingHost.h"
#include "tasks/Configuration.h"
#include "tasks/PersistentManager.h"
#include "tasks/TaskNodes.h"

using namespace tidefin;

namespace {

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: tidefin-history-bench CATEGORY_ID TREE_TOP_ID\n";
    return 2;
  }
  const int64_t category_id = std::atoll(argv[1]);
  const int64_t tree_top = std::atoll(argv[2]);
  RecordingHost host;
  ScopedHost scoped(host);
  TAVConfiguration configuration;
  auto start = std::chrono::steady_clock::now();
  TPersistentManager db(TPersistentManager::DefaultFileName(), TPersistentManager::kRootCategoryName, "/tmp");
  TTaskTree tree(host, configuration, db);
  tree.BuildTree();
  std::cout << "open_and_category_tree_s=" << Since(start) << "\n";

  start = std::chrono::steady_clock::now();
  tree.SelectNode(&tree.ConvertingNode());
  std::cout << "interrupted_tasks=" << tree.ConvertingNode().Tasks().size() << "\n"
            << "interrupted_list_s=" << Since(start) << "\n";

  TConvertedNode* category = tree.FindCategory(category_id);
  if (!category) {
    std::cerr << "no category " << category_id << "\n";
    return 1;
  }
  start = std::chrono::steady_clock::now();
  tree.SelectNode(category);
  // The first page's rows as the list draws them.
  size_t cells = 0;
  for (const auto& task : category->Tasks())
    for (int c = 0; c < static_cast<int>(TConvertedNode::ListColumns().size()); ++c) cells += task->GetCaption(c).size();
  std::cout << "category_tasks=" << category->TaskCount() << "\n"
            << "category_first_rows_s=" << Since(start) << "\n"
            << "first_rows=" << category->Tasks().size() << " (" << cells << " characters)\n";

  TConvertedNode* top = tree.FindCategory(tree_top);
  if (!top) {
    std::cerr << "no category " << tree_top << "\n";
    return 1;
  }
  size_t below = 0;
  std::vector<const TNodeObject*> pending{top};
  while (!pending.empty()) {
    const TNodeObject* n = pending.back();
    pending.pop_back();
    ++below;
    for (const auto& child : n->Children()) pending.push_back(child.get());
  }
  start = std::chrono::steady_clock::now();
  tree.DeleteCategory(*top);
  std::cout << "deleted_categories=" << below << "\n"
            << "delete_tree_s=" << Since(start) << "\n"
            << "peak_rss_mib=" << PeakKiB() / 1024.0 << "\n"
            << "errors=" << host.Errors().size() << "\n";
  return host.Errors().empty() ? 0 : 1;
}

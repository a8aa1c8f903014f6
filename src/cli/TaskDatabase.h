#pragma once
// The task database as the tool's task commands open it.
#include <cstdint>
#include <memory>

#include "tasks/Configuration.h"
#include "tasks/PersistentManager.h"
#include "tasks/TaskNodes.h"

namespace tidefin::cli {

// The user's av.cfg, created (with the root category on the configured output folder) when missing.
std::unique_ptr<TPersistentManager> OpenDatabase(const TAVConfiguration& configuration);
// The category with that database ID; Error when there is none.
TConvertedNode& CategoryById(TTaskTree& tree, int64_t id);

}  // namespace tidefin::cli

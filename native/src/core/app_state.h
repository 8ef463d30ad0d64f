// The three pieces of state the native core shares between its callbacks
// and commands. Each lives as long as the process.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace nibrel {

// Paths waiting for the page, in arrival order.
struct PendingOpen {
  std::mutex lock;
  std::vector<std::string> paths;
};

// Set once the page has first taken its pending list.
struct FrontendReady {
  std::atomic<bool> value{false};
};

// At most ten paths, most recent first, mirrored in recents.json.
struct RecentFiles {
  std::mutex lock;
  std::vector<std::string> paths;
};

struct AppStates {
  PendingOpen pending;
  FrontendReady ready;
  RecentFiles recents;
};

}  // namespace nibrel

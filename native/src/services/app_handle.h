// What a command body may ask of the running application. The shell
// implements it; tests implement it with fixed folders and clocks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace nibrel {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // $XDG_DATA_HOME/ai.quarn.nibrel (or its test stand-in); nullopt when it
  // cannot be named.
  virtual std::optional<std::filesystem::path> app_data_dir() const = 0;

  // The system clock as signed milliseconds since the Unix epoch (negative
  // before 1970).
  virtual std::int64_t now_ms() const = 0;

  // Runs `task` on the main thread: at once when called there, else queued.
  virtual void run_on_main(std::function<void()> task) = 0;

  // Emits an application-wide event to the page; `json_payload` is JSON text.
  // Failures are ignored.
  virtual void emit(const std::string& event, const std::string& json_payload) = 0;

  // Rebuilds the native menu with the given recent files (most recent first).
  // Runs on the main thread before returning when called there.
  virtual void refresh_recent_menu(const std::vector<std::string>& recents) = 0;

  // Prints what the main window's web view shows to a PDF file. Called from a
  // worker thread; blocks until the print ended or timed out.
  virtual Status print_main_view_to_pdf(const std::string& path) = 0;
};

}  // namespace nibrel

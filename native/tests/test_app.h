// A stand-in application for unit tests: a temporary data folder, a clock
// the test sets, tasks run at once, events and menu rebuilds recorded.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/app_state.h"
#include "services/app_handle.h"

namespace nibrel::test {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("nibrel-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str(const std::string& rel = "") const {
    return rel.empty() ? path_.string() : (path_ / rel).string();
  }

 private:
  std::filesystem::path path_;
};

class TestApp : public AppHandle {
 public:
  TestApp() : data_dir(tmp.path() / "appdata") {}

  std::optional<std::filesystem::path> app_data_dir() const override { return data_dir; }
  std::int64_t now_ms() const override { return clock_ms; }
  void run_on_main(std::function<void()> task) override { task(); }
  void emit(const std::string& event, const std::string& payload) override {
    events.emplace_back(event, payload);
  }
  void refresh_recent_menu(const std::vector<std::string>& recents) override { menus.push_back(recents); }
  Status print_main_view_to_pdf(const std::string&) override { return err("no web view in unit tests"); }

  TempDir tmp;
  std::optional<std::filesystem::path> data_dir;
  std::int64_t clock_ms = 1'700'000'000'000;
  AppStates states;
  std::vector<std::pair<std::string, std::string>> events;
  std::vector<std::vector<std::string>> menus;
};

}  // namespace nibrel::test

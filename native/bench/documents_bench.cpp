// nibrel_bench: times the document services' bodies for the scripts under
// bench/.
//   nibrel_bench search ROOT QUERY [HITS_FILE [LIMIT [THREADS]]]
//                                                one search_in_dir (all hits
//                                                unless LIMIT, on the
//                                                machine's cores unless
//                                                THREADS); writes "path:line"
//                                                lines ("-": none)
//   nibrel_bench list_dir DIR [RUNS]             list_dir through the command
//                                                channel (body and JSON)
//   nibrel_bench snapshot FILE [RUNS]            snapshot_version into a fresh
//                                                store each run
//   nibrel_bench dataurl FILE [RUNS]             read_image_data_url
// Timings are wall-clock milliseconds: "best" and "median" of the runs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/commands.h"
#include "services/documents.h"
#include "services/folders.h"
#include "services/versions.h"

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never runs backwards, so a change of the system time during a run cannot
// distort a result.
double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The times come by value, so sorting here leaves the caller's vector in run order. The median is
// the element at half the count: with 5 runs index 2, the true middle, and with 4 runs also index
// 2, the slower of the two middle ones.
void report(const char* what, std::vector<double> times, const std::string& extra) {
  std::sort(times.begin(), times.end());
  std::printf("%s best_ms=%.2f median_ms=%.2f runs=%zu %s\n", what, times.front(), times[times.size() / 2],
              times.size(), extra.c_str());
}

// The least application the service bodies can run against, with no window and no event loop. The
// data folder and the clock are real; events and menu updates are dropped, and printing fails with
// a text.
class BenchApp : public nibrel::AppHandle {
 public:
  explicit BenchApp(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::optional<std::filesystem::path> app_data_dir() const override { return dir_; }
  // Wall-clock time since the epoch, which is a date for the services to use. The benchmark's own
  // timings come from the steady clock instead.
  std::int64_t now_ms() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // Runs the task at once on the calling thread, so a body that hands work to the main thread gets
  // it done without a loop to pump.
  void run_on_main(std::function<void()> task) override { task(); }
  void emit(const std::string&, const std::string&) override {}
  void refresh_recent_menu(const std::vector<std::string>&) override {}
  nibrel::Status print_main_view_to_pdf(const std::string&) override { return nibrel::err("no web view"); }

 private:
  std::filesystem::path dir_;
};

int usage() {
  std::fprintf(stderr,
               "usage: nibrel_bench search ROOT QUERY [HITS_FILE [LIMIT [THREADS]]] | list_dir DIR [RUNS] | "
               "snapshot FILE [RUNS] | dataurl FILE [RUNS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string cmd = argv[1], arg = argv[2];
  // For search the fourth argument is the query, so it is not read as a count; that branch makes a
  // single run in any case.
  const int runs = (cmd != "search" && argc > 3) ? std::atoi(argv[3]) : 5;
  std::vector<double> times;

  if (cmd == "search") {
    if (argc < 4) return usage();
    const auto t0 = Clock::now();
    const std::uint64_t limit = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : UINT64_MAX;
    const unsigned threads = argc > 6 ? static_cast<unsigned>(std::atoi(argv[6])) : 0;
    // The clock stops before the hits are written out, so the cost of the output file is not part
    // of the result.
    auto hits = nibrel::search_in_dir_in(nibrel::system_dir_lister(), arg, argv[3], limit, threads);
    times.push_back(ms_since(t0));
    // "-" fills the file's place, so that LIMIT and THREADS can be given without writing the hits.
    if (argc > 4 && std::string(argv[4]) != "-") {
      std::ofstream out(argv[4]);
      for (const auto& h : hits) out << h.path << ':' << h.line << '\n';
    }
    report("search_in_dir", times, "hits=" + std::to_string(hits.size()));
    return 0;
  }

  if (cmd == "list_dir") {
    BenchApp app(std::filesystem::temp_directory_path());
    nibrel::AppStates states;
    // The spawner runs its task inline. Together with list_dir being a main-thread command, this
    // means the answer has arrived when invoke_handler returns, so the time taken after it covers
    // the whole request.
    nibrel::CommandEnv env{app, states, [](std::function<void()> f) { f(); }};
    std::size_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
      const auto t0 = Clock::now();
      nibrel::invoke_handler(env, "list_dir", {{"path", arg}},
                             [&](bool, std::string json) { bytes = json.size(); });
      times.push_back(ms_since(t0));
    }
    report("list_dir", times, "json_bytes=" + std::to_string(bytes));
    // The same listing again without the channel. The gap between the two reports is what finding
    // the command, decoding its argument and writing the JSON cost.
    std::vector<double> body;
    std::size_t entries = 0;
    for (int i = 0; i < runs; ++i) {
      const auto t0 = Clock::now();
      entries = nibrel::bodies::list_dir(arg)->size();
      body.push_back(ms_since(t0));
    }
    report("list_dir_body", body, "entries=" + std::to_string(entries));
    return 0;
  }

  if (cmd == "snapshot") {
    // The process id in the name keeps two benchmarks running at once out of each other's store.
    const auto store =
        std::filesystem::temp_directory_path() / ("nibrel-bench-store-" + std::to_string(getpid()));
    BenchApp app(store);
    for (int i = 0; i < runs; ++i) {
      // Clearing comes before the clock starts and happens in each run. Without it, later runs
      // would find the snapshot of an earlier one and measure a different case from the first.
      std::filesystem::remove_all(store);
      const auto t0 = Clock::now();
      auto s = nibrel::bodies::snapshot_version(app, arg);
      times.push_back(ms_since(t0));
      if (!s.ok()) {
        std::fprintf(stderr, "snapshot_version: %s\n", s.error().c_str());
        return 1;
      }
    }
    std::filesystem::remove_all(store);
    report("snapshot_version", times, "");
    return 0;
  }

  if (cmd == "dataurl") {
    std::size_t len = 0;
    for (int i = 0; i < runs; ++i) {
      const auto t0 = Clock::now();
      auto url = nibrel::bodies::read_image_data_url(arg);
      times.push_back(ms_since(t0));
      if (!url.ok()) {
        std::fprintf(stderr, "read_image_data_url: %s\n", url.error().c_str());
        return 1;
      }
      // Taken after the time is recorded; the report shows the length from the last run.
      len = url->size();
    }
    report("read_image_data_url", times, "chars=" + std::to_string(len));
    return 0;
  }
  return usage();
}

// Saves and snapshots killed with SIGKILL while they write: every kill
// leaves a whole text where the program finds it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "files.h"
#include "services/documents.h"
#include "services/versions.h"
#include "test_app.h"
#include "util/fs_util.h"

using namespace nibrel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kSize = 16u << 20;
constexpr int kRounds = 20;
// Fewer kills before the end than this, and the loop tested nothing.
constexpr int kMinKilled = 3;

// Runs `work` in a child process, killed `kill_after` after the child says
// it begins (never killed without); answers how long the child ran from
// then, and in `killed` whether the kill came before it was done.
Clock::duration run_child(const std::function<void()>& work, std::optional<Clock::duration> kill_after,
                          bool& killed) {
  int p[2];
  if (::pipe(p) != 0) ADD_FAILURE() << "pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    const char c = 1;
    if (::write(p[1], &c, 1) != 1) ::_exit(2);
    work();
    ::_exit(0);
  }
  ::close(p[1]);
  char c;
  const bool started = ::read(p[0], &c, 1) == 1;
  const auto start = Clock::now();
  ::close(p[0]);
  EXPECT_TRUE(started);
  if (kill_after) {
    std::this_thread::sleep_for(*kill_after);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
  killed = WIFSIGNALED(status);
  return Clock::now() - start;
}

// The kill times of the rounds: spread over one whole run of `work` in a
// child after `reset`, as measured here (the faster of two runs, so that a
// cold first run does not stretch them past the end of the runs being
// killed). On a busy machine a measured run may still be much slower than
// the ones killed; a round that ran to its end before its kill spreads the
// kills still to come over that shorter run.
class KillTimes {
 public:
  KillTimes(const std::function<void()>& reset, const std::function<void()>& work) {
    for (int i = 0; i < 2; ++i) {
      reset();
      bool killed = false;
      whole_ = std::min(whole_, run_child(work, std::nullopt, killed));
    }
  }

  // Runs `work` in a child killed at round `round`'s time; answers whether
  // the kill came before it was done.
  bool run_round(int round, const std::function<void()>& work) {
    bool killed = false;
    const auto ran = run_child(work, whole_ * (2 * round + 1) / (2 * kRounds), killed);
    if (!killed) whole_ = std::min(whole_, ran);
    return killed;
  }

 private:
  Clock::duration whole_ = Clock::duration::max();
};

int temp_files_in(const fs::path& dir) {
  int n = 0;
  for (auto& e : fs::directory_iterator(dir)) n += e.path().extension() == ".tmp";
  return n;
}

// A plain file is renamed over whole; one with a second name is written in
// place after its old text went into its history, which must then hold it.
void kill_saves(bool linked) {
  const std::string old_text(kSize, 'o'), new_text(kSize, 'n');
  test::TestApp app;
  const fs::path doc = app.tmp.path() / "doc.md", twin = app.tmp.path() / "twin.md";
  test::put(doc, old_text);
  if (linked) fs::create_hard_link(doc, twin);
  const auto save = [&] { (void)bodies::write_text_file(app, doc.string(), new_text); };
  const auto reset = [&] {
    ASSERT_TRUE(write_file_in_place(doc.string(), old_text).ok());
    ASSERT_TRUE(bodies::clear_versions(app, doc.string()).ok());
  };
  int killed = 0, torn = 0;
  KillTimes times(reset, save);
  for (int i = 0; i < kRounds; ++i) {
    reset();
    killed += times.run_round(i, save);
    const std::string got = test::slurp(doc);
    if (linked) {
      EXPECT_EQ(fs::hard_link_count(doc), 2u);
      EXPECT_TRUE(fs::equivalent(doc, twin));
    }
    if (got == old_text || got == new_text) continue;
    ++torn;
    const auto versions = bodies::list_versions(app, doc.string());
    ASSERT_TRUE(linked && versions.ok() && !versions->empty()) << "torn with nothing kept";
    const auto kept = bodies::read_version(app, doc.string(), versions->front().id);
    EXPECT_TRUE(kept.ok() && *kept == old_text);
  }
  EXPECT_GE(killed, kMinKilled) << "the kills came too late to test anything";
  std::cout << (linked ? "hard-linked" : "plain") << ": " << killed << " of " << kRounds << " saves killed, "
            << torn << " left the file torn\n";
  // What the killed saves left beside the file goes with the next save.
  ASSERT_TRUE(bodies::write_text_file(app, doc.string(), "done").ok());
  EXPECT_EQ(temp_files_in(app.tmp.path()), 0);
}

TEST(KilledSave, PlainFileHoldsTheOldTextOrTheNew) { kill_saves(false); }
TEST(KilledSave, HardLinkedFileHoldsEitherOrItsHistoryHasTheOld) { kill_saves(true); }

TEST(KilledSnapshot, IsNeverListed) {
  test::TestApp app;
  const std::string doc = app.tmp.str("doc.md");
  std::vector<std::string> texts;
  for (int i = 0; i <= kRounds; ++i) texts.emplace_back(kSize, static_cast<char>('a' + i));
  // Timed with another snapshot as the newest, as each round has one to
  // compare with.
  KillTimes times([&] { (void)bodies::snapshot_content(app, doc, std::string(kSize, 'z')); },
                  [&] { (void)bodies::snapshot_content(app, doc, texts[kRounds]); });
  int killed = 0;
  for (int i = 0; i < kRounds; ++i) {
    killed += times.run_round(
        i, [&] { (void)bodies::snapshot_content(app, doc, texts[static_cast<std::size_t>(i)]); });
    // Whichever snapshots are listed hold a whole text.
    const auto versions = bodies::list_versions(app, doc);
    ASSERT_TRUE(versions.ok());
    const auto& newest = versions->front();
    ASSERT_EQ(newest.size, kSize) << newest.id;
    const auto text = bodies::read_version(app, doc, newest.id);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, std::string(kSize, text->front()));
    for (const auto& v : *versions) EXPECT_EQ(v.size, kSize) << v.id;
  }
  EXPECT_GE(killed, kMinKilled) << "the kills came too late to test anything";
  std::cout << killed << " of " << kRounds << " snapshots killed\n";
  ASSERT_TRUE(bodies::snapshot_content(app, doc, "done").ok());
  EXPECT_EQ(temp_files_in(*versions_dir(app, doc)), 0);
}

}  // namespace

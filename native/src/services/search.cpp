// Folder search (search_in_dir): every line of the Markdown files below a
// folder that holds the query regardless of letter case. How one file is
// read is in search_scanner.h; this file walks the folders.
//
// Files are searched in batches on worker threads while the calling thread
// walks the folders; the batches' hits are taken in walk order, so the
// answer is the one-thread answer.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "services/folders.h"
#include "services/search_scanner.h"

namespace nibrel {

namespace {

// One Markdown file met by the walk.
struct FileRef {
  std::string path, name;
  bool known_regular = false;
  std::shared_ptr<const int> folder;  // the open folder to read it in, or null
};

// Files that follow each other in the walk, searched together, and their
// hits once searched.
struct Batch {
  std::vector<FileRef> files;
  std::vector<SearchHit> hits;
  bool done = false;
};

// A folder descriptor of its own for files that outlive the walk's listing,
// while fewer than `most` are held (`held` counts them); none past that, and
// the folder's files are opened by path: queued files of many small folders
// must not use up the process's descriptors.
std::shared_ptr<const int> own_folder_fd(int fd, const std::shared_ptr<std::atomic<int>>& held, int most) {
  if (fd < 0 || held->load() >= most) return nullptr;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return nullptr;
  held->fetch_add(1);
  return std::shared_ptr<const int>(new int(copy), [held](const int* p) {
    ::close(*p);
    delete p;
    held->fetch_sub(1);
  });
}

// The folder descriptors a search may hold: 256, or a quarter of the
// process's limit when that is lower.
int folder_fds_allowed() {
  struct rlimit r;
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 256;
  return static_cast<int>(std::min<rlim_t>(256, r.rlim_cur / 4));
}

// The walk on the calling thread, the files searched in batches on `threads`
// workers (and on the calling thread while it waits; by default alone for the
// first kAlone, which is all that most searches with a limit need, sparing
// them the start of threads that a busy system may run late). Batches are kept in walk
// order and their hits taken into the answer in that order. The walk waits
// while kAhead batches a thread are queued (a thread that the system holds
// back does not stall the others at once), and while the searched batches
// hold the hits still wanted: a search that reaches its stop count early does
// little work past it.
class ParallelSearch : public std::enable_shared_from_this<ParallelSearch> {
 public:
  ParallelSearch(const Needle& n, unsigned threads, bool alone_first)
      : n_(n), threads_(threads), alone_first_(alone_first), own_(n_) {}

  // Lets the workers go: each ends once its current file is done (they are
  // not waited for, as one that the system holds back would hold up the
  // answer; each keeps this object alive while it runs).
  void stop() {
    {
      std::lock_guard lk(m_);
      quit_ = true;
      cancel_ = true;
    }
    work_cv_.notify_all();
  }

  // Queues a file; false once the stop count is reached.
  bool add(const DirItem& item, const std::string& path, int folder_fd) {
    // A folder's files come one after another; its descriptor's number can
    // come back for a later folder, so the folder is told by its path.
    const std::string_view folder(path.data(), path.size() - item.name.size());
    if (folder_fd != last_fd_ || folder != last_folder_) {
      last_fd_ = folder_fd;
      last_folder_.assign(folder);
      folder_ = nullptr;  // the last folder's descriptor may be let go first
      folder_ = own_folder_fd(folder_fd, folders_held_, folders_allowed_);
    }
    pending_.push_back(FileRef{path, item.name, item.type == EntryType::file, folder_});
    // The first batches are small, to start every thread soon and to take
    // the first hits into the answer soon.
    if (pending_.size() < std::min<std::size_t>(kBatch, std::size_t{1} << std::min<std::size_t>(queued_, 5)))
      return true;
    std::unique_lock lk(m_);
    queue(lk);
    while (!full_ && (batches_.size() >= kAhead * std::max(threads_, 1u) || count_ + held_ >= n_.stop ||
                      (spawned_ == 0 && waiting_ > 0))) {
      if (!collect()) help_or_wait(lk);
    }
    collect();
    return !full_;
  }

  // Waits for every queued file; returns the hits in walk order.
  std::vector<SearchHit> finish() {
    {
      std::unique_lock lk(m_);
      if (!pending_.empty() && !full_) queue(lk);
      while (!full_ && !batches_.empty()) {
        if (!collect()) help_or_wait(lk);
      }
    }
    stop();
    std::vector<SearchHit> out;
    out.reserve(count_);
    for (auto& part : parts_)
      for (auto& h : part) out.push_back(std::move(h));
    return out;
  }

 private:
  static constexpr std::size_t kBatch = 32, kAhead = 32;
  // A search that ends sooner than this needs no other thread: the calling
  // thread searches alone until then.
  static constexpr std::chrono::microseconds kAlone{2000};

  void queue(std::unique_lock<std::mutex>&) {
    batches_.push_back(Batch{std::move(pending_), {}, false});
    pending_.clear();
    ++queued_;
    ++waiting_;
    if (idle_ > 0) {
      work_cv_.notify_one();
    } else if (spawned_ < threads_ &&
               (!alone_first_ || std::chrono::steady_clock::now() - start_ >= kAlone)) {
      spawn();
    }
  }

  void spawn() {
    try {
      std::thread([self = shared_from_this()] { self->work(); }).detach();
      ++spawned_;
    } catch (const std::system_error&) {
      threads_ = spawned_;  // the calling thread searches alone if need be
    }
  }

  void work() {
    Scanner scanner(n_);
    std::unique_lock lk(m_);
    for (;;) {
      ++idle_;
      work_cv_.wait(lk, [&] { return quit_ || waiting_ > 0; });
      --idle_;
      if (quit_) return;
      run_next(lk, scanner);
    }
  }

  // Searches the first batch not yet taken (batches are taken in order);
  // the lock is held again after.
  void run_next(std::unique_lock<std::mutex>& lk, Scanner& scanner) {
    Batch& b = batches_[batches_.size() - waiting_];
    --waiting_;
    // The answer holds count_ hits from before this batch: it can use no
    // more than the rest.
    const std::uint64_t wanted = n_.stop - count_;
    lk.unlock();
    for (FileRef& f : b.files) {
      if (cancel_.load(std::memory_order_relaxed)) break;
      if (scanner.scan(f.path, f.name, f.known_regular, f.folder ? *f.folder : -1, b.hits,
                       wanted - b.hits.size(), &cancel_))
        break;
    }
    b.files.clear();
    lk.lock();
    b.done = true;
    held_ += b.hits.size();
    if (waiting_main_ && &b == &batches_.front()) done_cv_.notify_one();
  }

  void help_or_wait(std::unique_lock<std::mutex>& lk) {
    if (waiting_ > 0) {
      run_next(lk, own_);
      return;
    }
    waiting_main_ = true;
    done_cv_.wait(lk, [&] { return batches_.front().done; });
    waiting_main_ = false;
  }

  // Takes the searched batches at the front into the answer; false when
  // the front batch is still being searched.
  bool collect() {
    bool any = false;
    while (!full_ && !batches_.empty() && batches_.front().done) {
      std::vector<SearchHit> hits = std::move(batches_.front().hits);
      batches_.pop_front();
      held_ -= hits.size();
      any = true;
      if (hits.empty()) continue;
      if (hits.size() >= n_.stop - count_) {
        hits.resize(n_.stop - count_);
        full_ = true;
        cancel_ = true;
      }
      count_ += hits.size();
      parts_.push_back(std::move(hits));
    }
    return any || batches_.empty();
  }

  const Needle n_;
  unsigned threads_;
  const bool alone_first_;
  unsigned spawned_ = 0;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  Scanner own_;                   // the calling thread's, while it waits
  std::vector<FileRef> pending_;  // the batch being filled by the walk
  std::size_t queued_ = 0;        // batches queued so far
  int last_fd_ = -1;
  std::string last_folder_;
  const std::shared_ptr<std::atomic<int>> folders_held_ = std::make_shared<std::atomic<int>>(0);
  const int folders_allowed_ = folder_fds_allowed();
  std::shared_ptr<const int> folder_;

  std::mutex m_;
  std::condition_variable work_cv_, done_cv_;
  std::deque<Batch> batches_;  // queued and not yet collected, in walk order
  std::size_t waiting_ = 0;    // batches not yet taken
  unsigned idle_ = 0;          // workers waiting for a batch
  bool quit_ = false, full_ = false, waiting_main_ = false;
  std::atomic<bool> cancel_{false};
  std::vector<std::vector<SearchHit>> parts_;
  std::uint64_t count_ = 0;  // hits taken into the answer
  std::uint64_t held_ = 0;   // hits of searched batches not yet taken
};

}  // namespace

unsigned search_threads() {
  const unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, 32u);
}

std::vector<SearchHit> search_in_dir_in(const DirLister& lister, const std::string& root,
                                        const std::string& query, std::uint64_t limit, unsigned threads,
                                        const SearchPaths& paths) {
  const std::optional<Needle> prepared = prepare_needle(query, limit, paths);
  if (!prepared) return {};
  const Needle& n = *prepared;
  const bool alone_first = threads == 0;
  if (threads == 0) threads = search_threads();
  const auto all = [](const DirItem&) { return true; };

  if (threads == 1) {
    Scanner scanner(n);
    std::vector<SearchHit> hits;
    walk_tree(lister, root, all, [&](const DirItem& item, const std::string& path, int folder_fd) {
      if (!is_markdown_path(item.name)) return true;
      return !scanner.scan(path, item.name, item.type == EntryType::file, folder_fd, hits,
                           n.stop - hits.size());
    });
    return hits;
  }
  const auto search = std::make_shared<ParallelSearch>(n, threads, alone_first);
  struct Stop {
    ParallelSearch& s;
    ~Stop() { s.stop(); }
  } stop{*search};
  walk_tree(lister, root, all, [&](const DirItem& item, const std::string& path, int folder_fd) {
    return !is_markdown_path(item.name) || search->add(item, path, folder_fd);
  });
  return search->finish();
}

Result<std::vector<SearchHit>> bodies::search_in_dir(const std::string& root, const std::string& query,
                                                     std::uint64_t limit) {
  return search_in_dir_in(system_dir_lister(), root, query, limit);
}

}  // namespace nibrel

/*
 * Starts a program with posix_spawnp, collects its output through two pipes and waits for its
 * exit. The file actions and attributes are set up first, as they describe what the child does
 * before the program runs. The parent then closes its write ends, drains both pipes and only then
 * reaps the child. Pipe and SpawnSetup release their resources on early returns.
 */
#include "util/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "util/os_error.h"

extern char** environ;

namespace nibrel {
namespace {

// The two ends of a pipe, closed on every road out.
struct Pipe {
  // -1 marks an end that is not open, so closing twice does no harm.
  int fd[2] = {-1, -1};
  ~Pipe() { close_both(); }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
  void close_both() {
    close_end(0);
    close_end(1);
  }
};

// Owns the spawn settings so that each return destroys them once; a copy would destroy them again.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

// Reads both pipes until both report their end.
Status drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  char buf[65536];
  int open = 2;
  // The end of a pipe comes only when all holders of its write end have closed it, so a grandchild
  // that inherited it keeps this loop waiting after the child has exited.
  while (open > 0) {
    const int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, POLLHUP included: with the writers gone, the read returns 0 and
      // the pipe is counted as done.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --open;
      }
    }
  }
  return ok();
}

}  // namespace

Result<ChildOutcome> run_child(const std::vector<std::string>& argv, Output output) {
  if (argv.empty()) return os_error(EINVAL);
  for (const auto& a : argv)
    if (a.find('\0') != std::string::npos) return err(kNulInArgument);

  // The pointers borrow from argv, which outlives the call; the null entry ends the list.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  Pipe out_pipe, err_pipe;
  SpawnSetup setup;
  posix_spawn_file_actions_t* fa = &setup.actions_;
  posix_spawn_file_actions_addopen(fa, 0, "/dev/null", O_RDONLY, 0);
  if (output == Output::Capture) {
    // O_CLOEXEC: no other child started meanwhile inherits these ends.
    if (::pipe2(out_pipe.fd, O_CLOEXEC) != 0 || ::pipe2(err_pipe.fd, O_CLOEXEC) != 0) return os_error(errno);
    // The copy made by dup2 lacks the close-on-exec flag, so 1 and 2 stay open in the program.
    // File actions run in the order added, so these must precede the closing from 3 up.
    posix_spawn_file_actions_adddup2(fa, out_pipe.fd[1], 1);
    posix_spawn_file_actions_adddup2(fa, err_pipe.fd[1], 2);
  } else {
    posix_spawn_file_actions_addopen(fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(fa, 2, "/dev/null", O_WRONLY, 0);
  }
  // Nothing of this process beyond the three standard descriptors.
  posix_spawn_file_actions_addclosefrom_np(fa, 3);
  // Signals that this process ignores or blocks are the child's own again.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attr_, &all);
  posix_spawnattr_setsigmask(&setup.attr_, &none);
  // Without these flags the two signal sets above would have no effect.
  posix_spawnattr_setflags(&setup.attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], fa, &setup.attr_, args.data(), environ);
  // posix_spawnp returns the error number itself, not through errno.
  if (rc != 0) return os_error(rc);

  ChildOutcome outcome;
  Status drained = ok();
  if (output == Output::Capture) {
    // While this process held a write end, the reads would never see the end of the pipe.
    out_pipe.close_end(1);
    err_pipe.close_end(1);
    drained = drain(out_pipe.fd[0], err_pipe.fd[0], outcome.out, outcome.err);
    // Closed before the wait: if draining failed, a child still writing gets an error or SIGPIPE
    // and cannot block on a full pipe forever.
    out_pipe.close_both();
    err_pipe.close_both();
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return os_error(errno);
  }
  // Looked at only after the wait, so that a failed read leaves no zombie.
  if (!drained) return Error{drained.error()};
  if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
  return outcome;
}

}  // namespace nibrel

#include "core/file_args.h"

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace nibrel {

namespace {

std::mutex g_lock;
std::vector<std::string> g_args;

std::string current_dir() {
  std::string buf(4096, '\0');
  while (!getcwd(buf.data(), buf.size())) {
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
  return buf.c_str();
}

// `path` (absolute) without empty, "." and ".." components, as a shell's
// logical path: "/a/./b//../c.md" is "/a/c.md".
std::string collapse_components(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = j + 1;
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::optional<std::string> next_file_arg(const std::string& arg, const std::string& cwd) {
  if (!arg.empty() && arg[0] == '-') return std::nullopt;
  if (arg.empty() || arg.find('\0') != std::string::npos) return std::nullopt;
  std::string path = arg;
  if (arg[0] != '/' && !cwd.empty()) path = cwd.back() == '/' ? cwd + arg : cwd + "/" + arg;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // One file named two ways would open in two tabs, so the path is written
  // the one way the rest of the program writes it. Where a ".." after a
  // linked folder leads elsewhere than its text says, the path stays as given.
  if (path[0] == '/') {
    std::string plain = collapse_components(path);
    struct stat plain_st;
    if (plain != path && ::stat(plain.c_str(), &plain_st) == 0 && same_file(st, plain_st)) return plain;
  }
  return path;
}

std::vector<std::string> collect_file_args_from(const std::vector<std::string>& args,
                                                const std::string& cwd) {
  std::vector<std::string> kept;
  for (std::size_t i = 1; i < args.size(); ++i)
    if (auto p = next_file_arg(args[i], cwd)) kept.push_back(std::move(*p));
  return kept;
}

void remember_command_line(std::vector<std::string> args) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_args = std::move(args);
}

std::vector<std::string> collect_file_args() {
  std::vector<std::string> args;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    args = g_args;
  }
  return collect_file_args_from(args, current_dir());
}

}  // namespace nibrel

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

}  // namespace

std::optional<std::string> next_file_arg(const std::string& arg, const std::string& cwd) {
  if (!arg.empty() && arg[0] == '-') return std::nullopt;
  if (arg.empty() || arg.find('\0') != std::string::npos) return std::nullopt;
  std::string path = arg;
  if (arg[0] != '/' && !cwd.empty()) path = cwd.back() == '/' ? cwd + arg : cwd + "/" + arg;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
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

// Turns a command line into the paths to open: options and missing paths
// are dropped, the rest kept in order.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nibrel {

// One step of the filter: the path to keep for `arg`, or nullopt to drop it.
// A relative path is resolved against `cwd` (the working directory of the
// start that named it) and kept in that absolute form.
std::optional<std::string> next_file_arg(const std::string& arg, const std::string& cwd);

// `args` includes the program path as its first element, which is skipped.
std::vector<std::string> collect_file_args_from(const std::vector<std::string>& args, const std::string& cwd);

// This process's own command line, as recorded by remember_command_line().
std::vector<std::string> collect_file_args();
void remember_command_line(std::vector<std::string> args);

}  // namespace nibrel

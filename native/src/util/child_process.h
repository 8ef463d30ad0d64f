// Running an outside program to its end with its output captured.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace nibrel {

// The error text when an argument holds U+0000 (it could not reach the
// program whole).
inline constexpr const char* kNulInArgument = "nul byte found in provided data";

struct ChildOutcome {
  // The exit code; none when the program was ended by a signal.
  std::optional<int> exit_code;
  std::string out;  // standard output, whole (empty when not captured)
  std::string err;  // standard error, whole (empty when not captured)
  bool succeeded() const { return exit_code == 0; }
};

enum class Output { Capture, Discard };

// Starts argv[0] with the arguments argv[1..] (a name without "/" is looked
// up on PATH), with this process's environment and current folder, standard
// input from /dev/null and no other descriptor of this process, and waits
// for it to end. With Output::Capture its standard output and standard error
// are read side by side while it runs, so a program that fills one of them
// never stalls. Fails with the system's error text when the program cannot
// be started or waited for, and with kNulInArgument for an argument holding
// U+0000.
Result<ChildOutcome> run_child(const std::vector<std::string>& argv, Output output);

}  // namespace nibrel

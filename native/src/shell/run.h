#pragma once

namespace nibrel {

// The executable's entry: calls run().
int program_entry(int argc, char** argv);

// Assembles the application and runs its event loop until it ends; returns
// the process's exit code.
int run(int argc, char** argv);

}  // namespace nibrel

// The command layer: the page's commands by exact name, their arguments
// decoded from the JSON payload, the body called, the answer sent once.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "services/app_handle.h"
#include "util/result.h"

namespace nibrel {

// Called exactly once per request: ok with the compact JSON text of the
// result, or not ok with the error text.
using Responder = std::function<void(bool ok, std::string json_or_error)>;

struct CommandEnv {
  AppHandle& app;
  AppStates& states;
  // Runs a task off the main thread (the commands whose table entry says
  // they run on a worker: outside programs and the PDF print).
  std::function<void(std::function<void()>)> spawn_task;
};

// Serves one request. Returns false, without answering, for a name that is
// not a command; the caller then answers command_not_found(name).
bool invoke_handler(CommandEnv& env, const std::string& name, const nlohmann::json& payload,
                    Responder respond);

std::string command_not_found(std::string_view name);

namespace bodies {

// The paths waiting for the page, taken once; the first take marks the page
// ready.
Result<std::vector<std::string>> take_pending_open(PendingOpen& pending, FrontendReady& ready);

// The error text of a command whose body this build does not have yet.
Error not_built(const char* command);

}  // namespace bodies

// Every command's name, in the table's order.
const std::vector<std::string>& command_names();

// Decoder texts, shared with the tests.
std::string describe_unexpected(const nlohmann::json& value);
std::string format_float(double value);
std::string debug_quote(std::string_view s);

}  // namespace nibrel

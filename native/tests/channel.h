// Calls a command through the real command channel, as the page does.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/commands.h"
#include "test_app.h"

namespace nibrel::test {

struct Reply {
  bool ok = false;
  std::string text;  // the JSON answer, or the error text
};

inline Reply call_command(TestApp& app, const std::string& name, const nlohmann::json& args) {
  Reply r;
  CommandEnv env{app, app.states, [](std::function<void()> f) { f(); }};
  invoke_handler(env, name, args, [&](bool ok, std::string text) {
    r.ok = ok;
    r.text = std::move(text);
  });
  return r;
}

}  // namespace nibrel::test

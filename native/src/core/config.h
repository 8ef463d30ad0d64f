// The configuration compiled into the program: product data, the one
// window, what the page may call, the embedded page.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "core/assets.h"

namespace nibrel {

struct ProductInfo {
  std::string name = "Nibrel";
  std::string version = NIBREL_VERSION;  // from the CMake project
  std::string identifier = "ai.quarn.nibrel";
  std::string package_name = "nibrel";
};

struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";
  std::string title = "Nibrel";
  double width = 1040, height = 720;
  double min_width = 600, min_height = 400;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool decorations = true, visible = true, focused = true;
  bool fullscreen = false, maximized = false;
  bool file_drop = true;
  bool zoom_hotkeys = false;
  bool private_browsing = false;
};

// The updater's section of the configuration, fixed at build time: the
// HTTPS address of the release record and the minisign public key that
// release signatures are checked against (CMake's NIBREL_UPDATER_ENDPOINT
// and NIBREL_UPDATER_PUBKEY; empty when not set).
struct UpdaterConfig {
  std::string endpoint;
  std::string pubkey;
};

// The shell operations the page of window "main" may call. The program's own
// commands are not listed: the page may call all of them.
struct Capability {
  std::set<std::string, std::less<>> granted;
  bool allows(std::string_view operation) const { return granted.count(operation) != 0; }
};

struct AppContext {
  ProductInfo product;
  WindowConfig window;
  Capability capability;
  UpdaterConfig updater;
  AssetSet assets;
};

AppContext build_app_context(AssetSet assets);

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;

}  // namespace nibrel

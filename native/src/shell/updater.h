// The updater service: checks the configured release record over HTTPS,
// downloads the offered program beside the running one with progress
// events, checks its minisign signature and puts it in place of the
// running executable.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/release.h"

typedef struct _SoupSession SoupSession;

namespace nibrel::shell {

class Updater {
 public:
  // Answers one request: ok with a JSON text, or an error text.
  using Reply = std::function<void(bool ok, std::string json_or_error)>;
  // Sends one progress event {event: "Started"|"Progress"|"Finished", data}.
  using Progress = std::function<void(const std::string& json)>;

  // `executable` is the running program's path as taken at start.
  // `trust_file`, when not empty, is a PEM file of the certificates trusted
  // instead of the system's (the end-to-end tests' own server).
  Updater(UpdaterConfig config, std::string current_version, std::string executable, std::string trust_file);
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // -> null (no newer release) or {version, currentVersion, body, date, rawJson}.
  void check(Reply reply);
  // Downloads the release of the last check and checks its signature.
  void download(Progress progress, Reply reply);
  // Puts the downloaded program in place of the running one.
  void install(Reply reply);
  void download_and_install(Progress progress, Reply reply);

 private:
  struct Download;
  static void finish_download(Download* d, std::optional<std::string> error);
  std::string install_now();

  UpdaterConfig config_;
  std::string current_version_;
  std::string executable_;
  SoupSession* session_ = nullptr;
  std::optional<Release> offered_;
  std::string downloading_;  // the file a running download writes
  std::string downloaded_;   // the checked download, waiting for install
  bool busy_ = false;
};

}  // namespace nibrel::shell

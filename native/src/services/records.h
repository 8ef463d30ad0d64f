// Result records of the folder, search, version and recovery commands.
// Their JSON keys come in the order of the fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nibrel {

struct DirEntry {
  std::string name;
  std::string path;
  bool is_dir = false;
  bool operator==(const DirEntry&) const = default;
};

struct SearchHit {
  std::string path;
  std::string name;
  std::uint64_t line = 0;
  std::string text;
  bool operator==(const SearchHit&) const = default;
};

struct VersionEntry {
  std::string id;
  std::uint64_t ts = 0;
  std::uint64_t size = 0;
  bool operator==(const VersionEntry&) const = default;
};

// What a file holds now, to tell whether another program changed it: its
// modification time in ms, its size and a digest of its bytes (a change that
// keeps the time, as `cp -p` makes, still shows in the digest).
struct FileStamp {
  std::uint64_t mtime = 0;
  std::uint64_t size = 0;
  std::string digest;
  bool operator==(const FileStamp&) const = default;
};

// Where the page loads a local picture from: the file's path with every link
// and every "." and ".." taken out, and a version that changes with the file.
struct ImageSource {
  std::string path;
  std::string version;
  bool operator==(const ImageSource&) const = default;
};

struct Recovery {
  std::optional<std::string> path;
  std::string content;
  std::string saved_at;
  bool operator==(const Recovery&) const = default;
};

}  // namespace nibrel

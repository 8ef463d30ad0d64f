// Whole-file reads and writes for setting up and checking tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace nibrel::test {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void put(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace nibrel::test

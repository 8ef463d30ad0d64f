// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final complement).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nibrel {

// Continues a CRC-32: pass the value returned for the bytes before `data`
// (0 for the first piece). crc32(crc32(0, a), b) == crc32(0, a + b).
std::uint32_t crc32_update(std::uint32_t crc, const void* data, std::size_t size);

inline std::uint32_t crc32(std::string_view data) { return crc32_update(0, data.data(), data.size()); }

}  // namespace nibrel

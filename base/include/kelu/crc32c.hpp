// CRC-32C (Castagnoli), the checksum of the key map's file and of container
// formats that carry one.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelu {

// CRC-32C of the bytes: the reflected polynomial 0x82F63B78, an initial value
// and a final exclusive-or of 0xFFFFFFFF (so "123456789" gives 0xE3069283,
// and no bytes give 0). Eight bytes are taken at a time, with the processor's
// CRC-32C instruction where it has one.
std::uint32_t crc32c(std::string_view bytes);

}  // namespace kelu

#pragma once

#include <QtEndian>

#include <cstdint>

// Record signatures of the zip format and the little-endian field readers
// that the zip reader, the header readers and the zip writer share.

constexpr std::uint32_t ZipLocalSignature = 0x04034B50;
constexpr std::uint32_t ZipCentralSignature = 0x02014B50;
constexpr std::uint32_t ZipEndSignature = 0x06054B50;
constexpr std::uint32_t Zip64EndSignature = 0x06064B50;
constexpr std::uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t ZipSpanSignature = 0x08074B50;

inline std::uint16_t Le16(const unsigned char* P)
{
  return qFromLittleEndian<std::uint16_t>(P);
}

inline std::uint32_t Le32(const unsigned char* P)
{
  return qFromLittleEndian<std::uint32_t>(P);
}

inline std::uint64_t Le64(const unsigned char* P)
{
  return qFromLittleEndian<std::uint64_t>(P);
}

/*
 * Appends integers to Data low byte first, whatever the host's byte order, so fields follow one
 * another in the order of the calls.
 */
#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstdint>

// Little-endian fields appended to a header under construction.
struct TLeBytes
{
  QByteArray Data;
  void U8(std::uint8_t V) { Data.append(char(V)); }
  // U16(0x1234) appends 0x34, then 0x12.
  void U16(std::uint16_t V)
  {
    char B[2];
    qToLittleEndian(V, B);
    Data.append(B, 2);
  }
  void U32(std::uint32_t V)
  {
    char B[4];
    qToLittleEndian(V, B);
    Data.append(B, 4);
  }
  void U64(std::uint64_t V)
  {
    char B[8];
    qToLittleEndian(V, B);
    Data.append(B, 8);
  }
};

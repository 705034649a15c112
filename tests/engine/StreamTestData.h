#pragma once

#include "engine/Containers.h"
#include "engine/ZCompressionStream.h"

#include <QByteArray>

#include <cstdint>

// Data and sources shared by the engine's stream tests.

// Blocks of 4 KiB, random and text-like by turns: stored and compressed
// deflate blocks in one stream. The same Size and Seed give the same bytes.
QByteArray MixedData(qsizetype Size, unsigned Seed = 4711);

// Plain as raw deflate from the one-thread stream at Level, written in
// pieces of Piece bytes.
QByteArray Deflate(const QByteArray& Plain, qsizetype Piece, TZCompressionLevel Level = zcDefault);

// Hands out a byte array in reads of at most Piece bytes, and fails with EIO
// once FailAt bytes were delivered.
class TPieceSource : public TByteSource
{
public:
  TPieceSource(const QByteArray& Data, std::int64_t Piece, std::int64_t FailAt = -1)
      : FData(Data), FPiece(Piece), FFailAt(FailAt)
  {
  }

  std::int64_t Read(void* Data, std::int64_t Size) override;
  QByteArray Rest() const { return FData.mid(FPos); }

private:
  const QByteArray& FData;
  std::int64_t FPiece;
  std::int64_t FFailAt;
  std::int64_t FPos = 0;
};

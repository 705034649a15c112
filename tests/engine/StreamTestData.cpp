#include "tests/engine/StreamTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

QByteArray MixedData(qsizetype Size, unsigned Seed)
{
  static const char* const Words[] = {"backup ", "folder ", "archive ", "the ",
                                      "of ",     "file\n",  "copy ",    "zip "};
  std::mt19937 Random(Seed);
  QByteArray Data;
  Data.reserve(Size);
  while (Data.size() < Size) {
    if ((Data.size() / 4096) % 2 == 1)
      Data.append(Words[Random() % 8]);
    else
      Data.append(char(Random()));
  }
  Data.truncate(Size);
  return Data;
}

QByteArray Deflate(const QByteArray& Plain, qsizetype Piece, TZCompressionLevel Level)
{
  QByteArray Out;
  TMemorySink Sink(Out);
  TZCompressionStream Stream(Sink, Level, -15);
  for (qsizetype Pos = 0; Pos < Plain.size(); Pos += Piece)
    EXPECT_TRUE(Stream.Write(Plain.constData() + Pos, std::min(Piece, Plain.size() - Pos)));
  EXPECT_TRUE(Stream.Finish());
  return Out;
}

std::int64_t TPieceSource::Read(void* Data, std::int64_t Size)
{
  if (FPos == FFailAt) {
    FError = EIO;
    return -1;
  }
  std::int64_t N = std::min({Size, FPiece, std::int64_t(FData.size()) - FPos});
  if (FFailAt >= 0)
    N = std::min(N, FFailAt - FPos);
  memcpy(Data, FData.constData() + FPos, size_t(N));
  FPos += N;
  return N;
}

/*
 * A background thread creates each listed file exclusively and writes the mark into it. Paths
 * whose folder is missing are retried on every sweep until all exist or Stop is called. After
 * Stop, ExpectLanded checks each file against the mark or the run's bytes, depending on whether
 * this thread made it.
 */
#include "tests/restore/core/RacingWriter.h"

#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// FPaths, FMark, FMade and FStop are declared before FThread, so they are set up before Loop
// starts.
TRacingWriter::TRacingWriter(QStringList Paths, QByteArray Mark)
    : FPaths(std::move(Paths)), FMark(std::move(Mark)), FThread([this] { Loop(); })
{
}

void TRacingWriter::Stop()
{
  FStop = true;
  // After the join, FMade can be read without a lock.
  if (FThread.joinable())
    FThread.join();
}

void TRacingWriter::Loop()
{
  QStringList Left = FPaths;
  while (!Left.isEmpty() && !FStop) {
    QStringList Missing;
    for (const QString& Path : Left) {
      const int Fd = open(QFile::encodeName(Path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (Fd >= 0) {
        // Written after it took the name, as a program writes a new file.
        (void)!write(Fd, FMark.constData(), size_t(FMark.size()));
        close(Fd);
        FMade.insert(Path);
      } else if (errno != EEXIST) {
        Missing << Path; // its folder is not there yet
      }
    }
    Left = Missing;
    std::this_thread::yield();
  }
}

int TRacingWriter::ExpectLanded(const QByteArray& Own) const
{
  int Landed = 0;
  for (const QString& Path : FPaths) {
    const QByteArray Data = ReadFileBytes(Path);
    EXPECT_EQ(Data, FMade.contains(Path) ? FMark : Own) << qPrintable(Path);
    Landed += Data == Own;
  }
  return Landed;
}

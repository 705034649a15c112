#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

// Another program writing into a destination while a run restores there: it
// makes each of the files Paths (O_EXCL, never over a file) as soon as its
// folder is there, holding Mark, sweeping over the names that are still
// missing again and again until every one is there or it is stopped.
class TRacingWriter
{
public:
  TRacingWriter(QStringList Paths, QByteArray Mark);
  ~TRacingWriter() { Stop(); }

  void Stop();
  // The files it made (after Stop).
  const QSet<QString>& Made() const { return FMade; }
  // After Stop: expects each of its paths to hold its Mark where it made the
  // file, and Own, the run's bytes, everywhere else; how many hold Own.
  int ExpectLanded(const QByteArray& Own) const;

private:
  void Loop();

  QStringList FPaths;
  QByteArray FMark;
  QSet<QString> FMade;
  std::atomic<bool> FStop = false;
  std::thread FThread;
};

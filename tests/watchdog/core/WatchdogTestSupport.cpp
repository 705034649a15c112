/*
 * Helpers for the watchdog tests: they write INI task files, read and write files by names that
 * may not be UTF-8 (raw POSIX calls on EncodeFileName), empty folders and poll a condition while
 * the Qt event loop runs. Problems fail the current test through gtest instead of throwing.
 */
#include "tests/watchdog/core/WatchdogTestSupport.h"

#include "common/IniFileUtils.h"
#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

void WriteIni(const QString& FileName, const QList<TIniValue>& Values)
{
  try {
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FileName, true);
    for (const auto& [Section, Key, Value] : Values)
      Ini.WriteString(Section, Key, Value);
    Ini.UpdateFile();
  } catch (const EKeldraError& E) {
    ADD_FAILURE() << E.Message().toStdString();
  }
}

void WriteIni(const QString& FileName, std::initializer_list<TIniValue> Values)
{
  WriteIni(FileName, QList<TIniValue>(Values));
}

QList<TIniValue> TaskValues(const QString& Source, const QString& Dest,
                            std::initializer_list<TIniValue> Extra)
{
  // DirCount 1 matches the single Dir000 section; Extra is appended after these defaults.
  QList<TIniValue> Values = {{u"Global"_s, u"Destination"_s, Dest}, {u"Global"_s, u"DestMode"_s, u"1"_s},
                             {u"Global"_s, u"Compress"_s, u"0"_s},  {u"Global"_s, u"DirCount"_s, u"1"_s},
                             {u"Dir000"_s, u"Source"_s, Source},    {u"Dir000"_s, u"BackupMode"_s, u"1"_s}};
  Values.append(QList<TIniValue>(Extra));
  return Values;
}

void WriteNamedFile(const QString& FileName, const QByteArray& Data)
{
  const int Fd = ::open(EncodeFileName(FileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(Fd, 0) << LogName(FileName).toStdString();
  ASSERT_EQ(::write(Fd, Data.constData(), std::size_t(Data.size())), Data.size());
  ::close(Fd);
}

QByteArray ReadNamedFile(const QString& FileName)
{
  const int Fd = ::open(EncodeFileName(FileName).constData(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    ADD_FAILURE() << "cannot read " << LogName(FileName).toStdString();
    return {};
  }
  QByteArray Data;
  char Buffer[4096];
  // Reads 4096-byte chunks until read returns 0 (end) or -1 (error); on an error the bytes read so
  // far are returned.
  for (ssize_t N; (N = ::read(Fd, Buffer, sizeof Buffer)) > 0;)
    Data.append(Buffer, N);
  ::close(Fd);
  return Data;
}

bool NamedFileExists(const QString& FileName)
{
  struct stat Info;
  // lstat counts a dangling symbolic link as existing.
  return ::lstat(EncodeFileName(FileName).constData(), &Info) == 0;
}

void RemoveNamedContents(const QString& Folder)
{
  const auto Remove = [](const char* Path, const struct stat*, int Kind, struct FTW* Where) {
    // Level 0 is Folder itself, which is kept. FTW_DEPTH visits a directory's contents before the
    // directory, so rmdir finds it empty. FTW_PHYS unlinks links instead of following them.
    if (Where->level > 0)
      (Kind == FTW_DP ? ::rmdir(Path) : ::unlink(Path));
    return 0;
  };
  ::nftw(EncodeFileName(Folder).constData(), Remove, 16, FTW_DEPTH | FTW_PHYS);
}

bool WaitUntil(const std::function<bool()>& Done)
{
  EnsureApp();
  QElapsedTimer Clock;
  Clock.start();
  // Each round processes events for up to 10 ms, then sleeps 2 ms, until the 20 000 ms limit.
  while (!Done() && Clock.elapsed() < 20'000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  // Done is asked once more, so a condition that turns true at the deadline still counts.
  return Done();
}

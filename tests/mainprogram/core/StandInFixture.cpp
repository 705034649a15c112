#include "tests/mainprogram/core/StandInFixture.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <sys/stat.h>
#include <vector>

using namespace Qt::StringLiterals;

const QString StandInProgram = QStringLiteral(KELDRA_STANDIN);

QByteArray RandomBytes(qsizetype Size, quint32 Seed)
{
  QRandomGenerator Random(Seed);
  // Size / 4 + 1 words always cover Size bytes: 3000 gives 751 words, or 3004 bytes, of which the
  // first 3000 are copied.
  std::vector<quint32> Words(std::size_t(Size / 4 + 1));
  Random.fillRange(Words.data(), qsizetype(Words.size()));
  return QByteArray(reinterpret_cast<const char*>(Words.data()), Size);
}

void StandIn::SetUp()
{
  const QString Src = Source();
  ASSERT_TRUE(QDir().mkpath(Src + u"/sub/deep"_s));
  ASSERT_TRUE(QDir().mkpath(Src + u"/Cache2"_s));
  ASSERT_TRUE(QDir().mkpath(Src + u"/sub/startupCache"_s));
  Expected = {
      {u"a.txt"_s, "alpha\n"},
      {u"empty.txt"_s, QByteArray()},
      {u"photo.jpg"_s, RandomBytes(3000, 1)},
      {u"sub/deep/b.bin"_s, RandomBytes(300000, 2)},
      {u"sub/Name with blank ü.txt"_s, "blank\n"},
  };
  // QMap visits keys in sorted order, so a.txt gets 1700086400 and each later file one day more,
  // all on even seconds.
  std::int64_t Time = 1700000000;
  for (auto It = Expected.cbegin(); It != Expected.cend(); ++It) {
    WriteFileBytes(Src + u'/' + It.key(), It.value());
    SetMTime(Src + u'/' + It.key(), Time += 86400);
  }
  // These folders match the task's "*cache*" DirFilter.
  WriteFileBytes(Src + u"/Cache2/junk.txt"_s, "junk");
  WriteFileBytes(Src + u"/sub/startupCache/x.txt"_s, "x");
  // A dangling link, since its target does not exist.
  MakeLink(u"/nonexistent/keldra-lock"_s, Src + u"/lock"_s);
  MakeLink(Src + u"/a.txt"_s, Src + u"/link-to-a"_s);
  MakeLink(Src + u"/sub"_s, Src + u"/linkdir"_s);
  // A named pipe would block a reader: it is no file to copy.
  ASSERT_EQ(::mkfifo(QFile::encodeName(Src + u"/sub/pipe"_s).constData(), 0600), 0);
}

void StandIn::WriteBackupTask(const QString& FileName, const QString& Destination, const QString& Folder,
                              const std::function<void(TTaskFile&)>& Extra)
{
  // Task is saved by its destructor when the function returns, after Extra has set its own keys.
  TTaskFile Task(FileName);
  Task.Set(u"Global"_s, u"Destination"_s, Destination)
      .Set(u"Global"_s, u"LogName"_s, u"%taskname%.log"_s)
      .Set(u"Global"_s, u"DirCount"_s, u"1"_s)
      .Set(u"Dir000"_s, u"Enabled"_s, u"1"_s)
      .Set(u"Dir000"_s, u"Source"_s, Folder)
      .Set(u"Dir000"_s, u"BackupMode"_s, u"1"_s)
      .Set(u"Dir000"_s, u"DirFilter"_s, u"*cache*"_s);
  if (Extra)
    Extra(Task);
}

void StandIn::WriteRestoreTask(const QString& FileName, const QString& Source, const QString& DestDir,
                               int UnCompress)
{
  // The temporary saves the file at the end of this statement, before the function returns.
  TTaskFile(FileName)
      .Set(u"Restore"_s, u"Source"_s, Source)
      .Set(u"Restore"_s, u"DestDir"_s, DestDir)
      .Set(u"Restore"_s, u"UnCompress"_s, QString::number(UnCompress))
      .Set(u"Restore"_s, u"LogName"_s, u"%taskname%.log"_s);
}

QProcessEnvironment StandIn::Environment() const
{
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert(u"XDG_CONFIG_HOME"_s, Config());
  for (const QString& Name :
       {u"KELDRA_STANDIN_RECORD"_s, u"KELDRA_STANDIN_EXIT"_s, u"KELDRA_STANDIN_SLEEP_MS"_s})
    Env.remove(Name);
  return Env;
}

void StandIn::Start(QProcess& Process, const QStringList& Arguments, const QProcessEnvironment& Env)
{
  Process.setProcessEnvironment(Env);
  Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  Process.start(StandInProgram, Arguments);
  // On failure ASSERT only leaves Start, so Run still goes on to wait.
  ASSERT_TRUE(Process.waitForStarted());
}

int StandIn::Run(const QStringList& Arguments, const QProcessEnvironment& Env)
{
  QProcess Process;
  Start(Process, Arguments, Env);
  // Waits at most two minutes. The exit code is returned even when these checks fail.
  EXPECT_TRUE(Process.waitForFinished(120000));
  EXPECT_EQ(Process.exitStatus(), QProcess::NormalExit);
  return Process.exitCode();
}

#include "common/WinApiUtils.h"

#include "base/power/TPowerBackend.h"
#include "common/StopSignals.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

QString OwnProgramFile()
{
  return QFile::symLinkTarget(u"/proc/self/exe"_s);
}

TEST(WinApiUtils, UserNameIsThePasswdEntryOfTheRealUser)
{
  const passwd* Entry = ::getpwuid(::getuid());
  ASSERT_NE(Entry, nullptr);
  EXPECT_EQ(CurrentUserName(), QFile::decodeName(Entry->pw_name));
  EXPECT_EQ(DomainUserName(), CurrentUserName());
}

TEST(WinApiUtils, SuspendAndUnblockGoThroughThePowerBackend)
{
  const QTemporaryDir Dir;
  const QString Record = Dir.filePath(u"power.log"_s);
  {
    TEnvironment Setting;
    Setting.Set("KELDRA_POWER_BACKEND", u"record:"_s + Record);
    QString Error = u"stale"_s;
    EXPECT_TRUE(SuspendComputer(false, true, true, &Error));
    EXPECT_TRUE(Error.isEmpty());
    EXPECT_TRUE(SuspendComputer(true, false, false));
    EXPECT_TRUE(ClearShutdownBlockReason());
    EXPECT_EQ(ReadFileBytes(Record), QByteArray("suspend\nhibernate\nunblock-shutdown\n"));
  }
  TEnvironment Setting;
  Setting.Set("KELDRA_POWER_BACKEND", u"record:"_s + Dir.filePath(u"missing/power.log"_s));
  QString Error;
  EXPECT_FALSE(SuspendComputer(false, false, false, &Error));
  EXPECT_FALSE(Error.isEmpty());
}

// Run by APowerRequestStopsWithItsRunOrTheSessionsEnd in a process of its
// own, whose signals it catches: each request goes to the recording backend
// in KELDRA_POWER_STOP_RECORD.
TEST(WinApiUtils, DISABLED_PowerStopChild)
{
  CatchSessionEnd();
  const std::unique_ptr<TPowerBackend> Power =
      CreateRecordPowerBackend(qEnvironmentVariable("KELDRA_POWER_STOP_RECORD"));
  bool RunStopped = false;
  StopPowerWithRun(*Power, [&RunStopped] { return RunStopped; });
  EXPECT_TRUE(Power->Suspend().Ok);
  RunStopped = true;
  EXPECT_TRUE(Power->PowerOff().Stopped) << "the run stopped";
  RunStopped = false;
  // Caught, not yet heard: its byte waits in the pipe.
  ::raise(SIGTERM);
  EXPECT_TRUE(Power->Reboot().Stopped) << "a signal not yet heard";
  // Heard: the pipe is empty again.
  HearSessionEnd();
  ASSERT_EQ(SessionEndSignal(), SIGTERM);
  EXPECT_TRUE(Power->Hibernate().Stopped) << "a signal heard";
}

// A run's power request is stopped by the run's own stop and by a signal of
// the session's end, whether the program has heard it already or not: no
// request follows any of them.
TEST(WinApiUtils, APowerRequestStopsWithItsRunOrTheSessionsEnd)
{
  const QTemporaryDir Dir;
  const QString Record = Dir.filePath(u"power.log"_s);
  QProcess Child;
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  Environment.insert(u"KELDRA_POWER_STOP_RECORD"_s, Record);
  Child.setProcessEnvironment(Environment);
  Child.start(OwnProgramFile(),
              {u"--gtest_also_run_disabled_tests"_s, u"--gtest_filter=WinApiUtils.DISABLED_PowerStopChild"_s});
  ASSERT_TRUE(Child.waitForFinished(60000));
  EXPECT_EQ(Child.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Child.exitCode(), 0) << Child.readAllStandardOutput().toStdString();
  EXPECT_EQ(ReadFileBytes(Record), "suspend\n");
}

TEST(WinApiUtils, OnlyTheProgramItselfHasVersionInformation)
{
  const QTemporaryDir Dir;
  const QString Link = Dir.filePath(u"link-to-self"_s);
  ASSERT_TRUE(QFile::link(OwnProgramFile(), Link));
  const QString Copy = Dir.filePath(u"copy-of-self"_s);
  ASSERT_TRUE(QFile::copy(OwnProgramFile(), Copy));
  const QString ProgramName = OwnProgramFile().mid(OwnProgramFile().lastIndexOf(u'/') + 1);

  const struct
  {
    QString FileName;
    bool HasInfo;
  } Cases[] = {
      {OwnProgramFile(), true},
      {Link, true},
      {Copy, false}, // the same bytes, but another program file
      {Dir.filePath(u"missing"_s), false},
      {QString(), false},
  };
  for (const auto& Case : Cases) {
    TFileVersionInfo Info{u"c"_s, u"d"_s, u"v"_s, u"i"_s, u"r"_s, u"m"_s};
    EXPECT_EQ(ReadVersionInfo(Case.FileName, Info), Case.HasInfo) << Case.FileName.toStdString();
    if (Case.HasInfo) {
      EXPECT_EQ(Info.Version, QStringLiteral(KELDRA_VERSION ".0"));
      EXPECT_EQ(Info.InternalName, ProgramName);
      EXPECT_FALSE(Info.Company.isEmpty());
      EXPECT_EQ(ShortFileVersion(Case.FileName, u"none"_s), QStringLiteral(KELDRA_VERSION));
    } else {
      EXPECT_EQ(Info.Company + Info.Description + Info.Version + Info.InternalName + Info.Copyright +
                    Info.Comments,
                QString());
      EXPECT_EQ(ShortFileVersion(Case.FileName, u"none"_s), u"none"_s);
    }
  }
}

TEST(WinApiUtils, ProcessIsRunningFindsThisProcess)
{
  const QString Image = ProcessImageName(std::uint32_t(::getpid()));
  EXPECT_EQ(Image, OwnProgramFile());
  const QString Name = QString::fromLocal8Bit(program_invocation_short_name);
  const struct
  {
    QString ExeName;
    bool FullPath;
    bool Running;
  } Cases[] = {
      {Name, false, true},
      {Name.toUpper() + u".EXE"_s, false, true},
      {Name + u".exe"_s, true, false},
      {Image, true, true},
      {Image.toUpper(), true, true},
      {Image, false, false}, // a full name is no file name
      {Name, true, false},
      {u"no-such-program-9f3c2"_s, false, false},
      {u".exe"_s, false, false},
      {QString(), false, false},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(ProcessIsRunning(Case.ExeName, Case.FullPath), Case.Running)
        << Case.ExeName.toStdString() << " " << Case.FullPath;
  // Above the largest process id the system hands out.
  EXPECT_EQ(ProcessImageName(0x7FFFFFFF), QString());
}

TEST(WinApiUtils, TempFolderIsPrivateAndMadeOnce)
{
  const QString Folder = TempFolder();
  ASSERT_FALSE(Folder.isEmpty());
  EXPECT_TRUE(Folder.startsWith(QDir::tempPath() + u"/keldra-"_s)) << Folder.toStdString();
  EXPECT_TRUE(Folder.endsWith(u'/'));
  struct stat Info;
  ASSERT_EQ(::stat(QFile::encodeName(Folder).constData(), &Info), 0);
  EXPECT_TRUE(S_ISDIR(Info.st_mode));
  EXPECT_EQ(Info.st_mode & 07777, 0700u);
  EXPECT_EQ(Info.st_uid, ::getuid());
  EXPECT_EQ(TempFolder(), Folder);
}

// Run by TempFolderGoesAwayAtExit in a process of its own.
TEST(WinApiUtils, DISABLED_TempFolderChild)
{
  const QString Folder = TempFolder();
  ASSERT_TRUE(QDir().mkpath(Folder + u"sub"_s));
  WriteFileBytes(Folder + u"sub/x.txt"_s, "secret");
  std::printf("TEMPFOLDER=%s\n", QFile::encodeName(Folder).constData());
  std::fflush(stdout);
}

TEST(WinApiUtils, TempFolderGoesAwayAtExit)
{
  QProcess Child;
  Child.start(OwnProgramFile(), {u"--gtest_also_run_disabled_tests"_s,
                                 u"--gtest_filter=WinApiUtils.DISABLED_TempFolderChild"_s});
  ASSERT_TRUE(Child.waitForFinished(60000));
  EXPECT_EQ(Child.exitCode(), 0);
  const QString Output = QString::fromLocal8Bit(Child.readAllStandardOutput());
  const qsizetype Start = Output.indexOf(u"TEMPFOLDER="_s);
  ASSERT_GE(Start, 0) << Output.toStdString();
  const QString Folder = Output.mid(Start + 11, Output.indexOf(u'\n', Start) - Start - 11);
  ASSERT_TRUE(Folder.startsWith(QDir::tempPath() + u"/keldra-"_s)) << Folder.toStdString();
  EXPECT_FALSE(QFileInfo::exists(Folder)) << Folder.toStdString();
  EXPECT_NE(Folder, TempFolder());
}

} // namespace

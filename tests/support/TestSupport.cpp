#include "tests/support/TestSupport.h"

#include "common/TextEncoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A file's bytes, none where it cannot be read. A name's bytes are kept both
// ways (DecodeFileName, EncodeFileName), so that tests name files whose
// names are no UTF-8.
std::optional<QByteArray> TryReadFile(const QString& FileName)
{
  QFile File;
  const int Fd = open(N(FileName).constData(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0)
    return std::nullopt;
  if (!File.open(Fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    close(Fd);
    return std::nullopt;
  }
  return File.readAll();
}

} // namespace

QByteArray ReadFileBytes(const QString& FileName)
{
  std::optional<QByteArray> Data = TryReadFile(FileName);
  if (!Data)
    ADD_FAILURE() << "cannot read " << FileName.toStdString();
  return Data.value_or(QByteArray());
}

QByteArray FileBytesNow(const QString& FileName)
{
  return TryReadFile(FileName).value_or(QByteArray());
}

void WriteFileBytes(const QString& FileName, const QByteArray& Data)
{
  QFile File;
  const int Fd = open(N(FileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const bool Opened = Fd >= 0 && File.open(Fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
  if (Fd >= 0 && !Opened)
    close(Fd);
  if (!Opened || File.write(Data) != Data.size())
    ADD_FAILURE() << "cannot write " << FileName.toStdString();
}

QByteArray Utf16LeBytes(const QString& Text, bool Bom)
{
  QByteArray Result;
  if (Bom)
    Result.append("\xFF\xFE", 2);
  for (QChar Ch : Text) {
    const char16_t Unit = Ch.unicode();
    Result.append(char(Unit & 0xFF));
    Result.append(char(Unit >> 8));
  }
  return Result;
}

TEnvironment::~TEnvironment()
{
  for (const auto& [Name, Old] : FOld)
    if (Old.isNull())
      qunsetenv(Name.c_str());
    else
      qputenv(Name.c_str(), Old);
}

void TEnvironment::Remember(const char* Name)
{
  if (!FOld.count(Name))
    FOld[Name] = qEnvironmentVariableIsSet(Name) ? qgetenv(Name) : QByteArray();
}

void TEnvironment::Set(const char* Name, const QString& Value)
{
  Remember(Name);
  qputenv(Name, QFile::encodeName(Value));
}

void TEnvironment::Set(const char* Name, const char* Value)
{
  Remember(Name);
  if (Value)
    qputenv(Name, Value);
  else
    qunsetenv(Name);
}

QByteArray N(const QString& Path)
{
  return EncodeFileName(Path);
}

mode_t ModeOf(const QString& Path)
{
  struct stat Info = {};
  EXPECT_EQ(lstat(N(Path).constData(), &Info), 0) << Path.toStdString();
  return Info.st_mode & 07777;
}

QStringList Entries(const QString& Folder)
{
  QStringList Names;
  DIR* Dir = opendir(N(Folder).constData());
  if (!Dir)
    return Names;
  while (const dirent* Entry = readdir(Dir))
    if (std::strcmp(Entry->d_name, ".") != 0 && std::strcmp(Entry->d_name, "..") != 0)
      Names << DecodeFileName(Entry->d_name);
  closedir(Dir);
  Names.sort();
  return Names;
}

QMap<QString, QByteArray> TreeBytes(const QString& Folder)
{
  QMap<QString, QByteArray> Files;
  for (const QString& Name : Entries(Folder)) {
    const QString Path = Folder + u'/' + Name;
    struct stat Info;
    if (lstat(N(Path).constData(), &Info) != 0)
      continue;
    if (S_ISREG(Info.st_mode))
      Files.insert(Name, ReadFileBytes(Path));
    else if (S_ISDIR(Info.st_mode))
      for (const auto& [Inner, Bytes] : TreeBytes(Path).asKeyValueRange())
        Files.insert(Name + u'/' + Inner, Bytes);
  }
  return Files;
}

void RemoveTree(const QString& Folder)
{
  nftw(
      N(Folder).constData(),
      [](const char* Path, const struct stat*, int Type, FTW*) {
        if (Type == FTW_DP)
          rmdir(Path);
        else
          unlink(Path);
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

void MakeLink(const QString& Target, const QString& Link)
{
  ASSERT_EQ(symlink(N(Target).constData(), N(Link).constData()), 0);
}

void SetMTime(const QString& Path, std::int64_t Seconds)
{
  const timespec Times[2] = {{Seconds, 0}, {Seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, N(Path).constData(), Times, 0), 0) << qPrintable(Path);
}

std::int64_t MTimeOf(const QString& Path)
{
  struct stat Info;
  return stat(N(Path).constData(), &Info) == 0 ? Info.st_mtim.tv_sec : -1;
}

void EnsureApp()
{
  if (!QCoreApplication::instance()) {
    static int Argc = 1;
    static char Arg0[] = "keldra-test";
    static char* Argv[] = {Arg0, nullptr};
    static QCoreApplication App(Argc, Argv);
  }
}

TTestChild StartTestChild(const char* Filter, const QStringList& Environment)
{
  TTestChild Child;
  const std::string Program =
      QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).toStdString();
  std::vector<std::string> Variables;
  for (char** Var = environ; *Var; ++Var)
    Variables.emplace_back(*Var);
  for (const QString& Var : Environment)
    Variables.push_back(QFile::encodeName(Var).toStdString());
  std::vector<char*> Envp;
  for (std::string& Var : Variables)
    Envp.push_back(Var.data());
  Envp.push_back(nullptr);
  const char* Argv[] = {Program.c_str(), "--gtest_also_run_disabled_tests", Filter, nullptr};
  int Pipe[2];
  EXPECT_EQ(pipe2(Pipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 3);
  posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  EXPECT_EQ(posix_spawn(&Child.Pid, Program.c_str(), &Actions, nullptr, const_cast<char* const*>(Argv),
                        Envp.data()),
            0);
  posix_spawn_file_actions_destroy(&Actions);
  close(Pipe[1]);
  QByteArray Line;
  char Byte;
  while (read(Pipe[0], &Byte, 1) == 1 && Byte != '\n')
    Line += Byte;
  Child.Pipe = Pipe[0];
  Child.Home = QFile::decodeName(Line);
  return Child;
}

void WriteChildHome()
{
  const QByteArray Home = qgetenv("HOME") + '\n';
  ASSERT_EQ(write(3, Home.constData(), size_t(Home.size())), ssize_t(Home.size()));
}

int WaitForChild(pid_t Pid)
{
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  return Status;
}

void RemoveChildHome(const QString& Home)
{
  if (Home.contains(QStringLiteral("keldra-test-")))
    QDir(Home).removeRecursively();
}

QStringList NamedTemporaries(const QString& Folder)
{
  QStringList Names;
  QDirIterator It(Folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (It.hasNext()) {
    const QString Path = It.next();
    if (It.fileName().startsWith(u'.') && It.fileName().contains(QStringLiteral(".keldra-")))
      Names << Path.mid(Folder.size() + 1);
  }
  Names.sort();
  return Names;
}

TMadeEntries::TMadeEntries(const QString& Folder) : FWatch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
  EXPECT_TRUE(FWatch.IsValid()) << std::strerror(errno);
  EXPECT_GE(inotify_add_watch(FWatch.Get(), N(Folder).constData(), IN_CREATE), 0) << std::strerror(errno);
}

QList<QByteArray> TMadeEntries::Take()
{
  QList<QByteArray> Names;
  alignas(inotify_event) char Buffer[65536];
  for (ssize_t Got; (Got = read(FWatch.Get(), Buffer, sizeof Buffer)) > 0;)
    for (ssize_t Pos = 0; Pos < Got;) {
      const auto* Event = reinterpret_cast<const inotify_event*>(Buffer + Pos);
      if (Event->len > 0)
        Names << QByteArray(Event->name);
      Pos += ssize_t(sizeof(inotify_event) + Event->len);
    }
  return Names;
}

bool IsNameProbe(const QByteArray& Name)
{
  // Named temporary files (".<name>.keldra-<tag>") of the names it tries.
  for (const char* Tried : {".Keldra-Names.", ".Keldra\\:", ".Keldra\xFF."})
    if (Name.startsWith(Tried))
      return true;
  return false;
}

// TFuseMount
// ----------

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <sys/vfs.h>

namespace {

constexpr long FuseMagic = 0x65735546;

bool IsFuseMount(const QString& Path)
{
  struct statfs Info;
  return statfs(QFile::encodeName(Path).constData(), &Info) == 0 && long(Info.f_type) == FuseMagic;
}

} // namespace

TFuseMount::TFuseMount() : FDir(std::make_unique<QTemporaryDir>())
{
  QDir().mkpath(Path());
  QDir().mkpath(Below());
}

TFuseMount::TFuseMount(TFuseMount&&) noexcept = default;

TFuseMount TFuseMount::Bindfs()
{
  TFuseMount Mount;
  Mount.Mount(QStringLiteral("bindfs"), {QStringLiteral("--no-allow-other"), Mount.Below(), Mount.Path()}, true);
  return Mount;
}

TFuseMount TFuseMount::TestFs(const QStringList& Options)
{
  TFuseMount Mount;
  Mount.RemountTestFs(Options);
  return Mount;
}

void TFuseMount::RemountTestFs(const QStringList& Options)
{
  Unmount();
  FProblem.clear();
  Mount(QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(KELDRA_TEST_SUPPORT_DIR "/testfs.py"), Below(), Path()} + Options, false);
}

QString TFuseMount::Path() const
{
  return FDir->filePath(QStringLiteral("mount"));
}

QString TFuseMount::Below() const
{
  return FDir->filePath(QStringLiteral("below"));
}

void TFuseMount::Mount(const QString& Program, const QStringList& Arguments, bool Daemon)
{
  EnsureApp();
  FProgram = Program;
  FArguments = Arguments;
  FDaemon = Daemon;
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    FProblem = QStringLiteral("FUSE is not available here (/dev/fuse)");
    return;
  }
  if (geteuid() != 0 && QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty() &&
      QStandardPaths::findExecutable(QStringLiteral("fusermount")).isEmpty()) {
    FProblem = QStringLiteral("no right to mount a FUSE file system here (no fusermount)");
    return;
  }
  if (QStandardPaths::findExecutable(Program).isEmpty() && !QFile::exists(Program)) {
    FProblem = Program + QStringLiteral(" is not installed");
    return;
  }
  FProcess = std::make_unique<QProcess>();
  FProcess->setProcessChannelMode(QProcess::ForwardedOutputChannel);
  FProcess->setStandardErrorFile(QProcess::nullDevice());
  FProcess->start(Program, Arguments);
  if (Daemon) {
    FProcess->waitForFinished(60000);
    if (FProcess->exitCode() != 0)
      FProblem = Program + QStringLiteral(" could not mount a file system here");
    FProcess.reset();
  }
  // A file system in the foreground is mounted once the mount point shows
  // it; one that ends first could not be mounted.
  QElapsedTimer Waited;
  Waited.start();
  while (FProblem.isEmpty() && !IsFuseMount(Path())) {
    if (FProcess && FProcess->state() == QProcess::NotRunning)
      FProblem = Program + QStringLiteral(" could not mount a file system here (is python3-fusepy there?)");
    else if (Waited.elapsed() > 60000)
      FProblem = Program + QStringLiteral(" did not mount its file system");
    else
      QThread::msleep(20);
  }
  FMounted = FProblem.isEmpty();
}

TFuseMount::~TFuseMount()
{
  if (FDir)
    Unmount(); // unless moved from
}

void TFuseMount::Unmount()
{
  if (FMounted) {
    const QString Tool = geteuid() == 0 ? QStringLiteral("umount")
                         : QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty()
                             ? QStringLiteral("fusermount")
                             : QStringLiteral("fusermount3");
    const QStringList Arguments = Tool == QStringLiteral("umount") ? QStringList{Path()}
                                                                    : QStringList{QStringLiteral("-u"), Path()};
    for (int Attempt = 0; Attempt < 100 && IsFuseMount(Path()); ++Attempt) {
      if (QProcess::execute(Tool, Arguments) != 0)
        QThread::msleep(50); // busy a moment longer
    }
    EXPECT_FALSE(IsFuseMount(Path())) << "the test's file system stays mounted at " << Path().toStdString();
    FMounted = false;
  }
  if (FProcess) {
    if (!FProcess->waitForFinished(30000))
      FProcess->kill();
    FProcess->waitForFinished(5000);
    FProcess.reset();
  }
}

bool TFuseMount::Remount()
{
  Unmount();
  FProblem.clear();
  Mount(FProgram, FArguments, FDaemon);
  return FMounted;
}

void ExpectChildPasses(const char* Filter, const QString& Setup, bool Namespace)
{
  EnsureApp();
  const QTemporaryDir Folder;
  ASSERT_TRUE(Folder.isValid());
  const QString Script = Setup +
                         QStringLiteral("\nexec \"$2\" --gtest_also_run_disabled_tests --gtest_filter=") +
                         QString::fromLatin1(Filter);
  QStringList Command = {QStringLiteral("-c"), Script, QStringLiteral("sh"), Folder.path(),
                         QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))};
  QString Program = QStringLiteral("sh");
  if (Namespace) {
    Program = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (Program.isEmpty())
      GTEST_SKIP() << "unshare is missing";
    Command.prepend(QStringLiteral("sh"));
    Command = QStringList{QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private")} +
              Command;
  }
  QProcess Child;
  Child.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  Environment.insert(QStringLiteral("KELDRA_CHILD_DIR"), Folder.path());
  Child.setProcessEnvironment(Environment);
  Child.start(Program, Command);
  ASSERT_TRUE(Child.waitForFinished(600000));
  const QByteArray Output = Child.readAll();
  if (Child.exitCode() == 77)
    GTEST_SKIP() << "not allowed here: " << Setup.toStdString();
  EXPECT_EQ(Child.exitStatus(), QProcess::NormalExit) << Output.toStdString();
  EXPECT_EQ(Child.exitCode(), 0) << Output.toStdString();
  EXPECT_TRUE(Output.contains("[  PASSED  ] 1 test")) << Output.toStdString();
}

QString SmallFileSystemSetup(int KiB)
{
  return QStringLiteral("mount -t tmpfs -o size=%1k tmpfs \"$1\" 2>/dev/null || exit 77").arg(KiB);
}

QString DescriptorLimitSetup(int Limit)
{
  return QStringLiteral("ulimit -n %1 || exit 77").arg(Limit);
}

QString ChildFolder()
{
  return qEnvironmentVariable("KELDRA_CHILD_DIR");
}

QByteArray NoiseBytes(qsizetype Size, std::uint32_t Seed)
{
  QByteArray Data(Size, Qt::Uninitialized);
  std::uint32_t X = Seed * 2654435761u + 1;
  for (char& Byte : Data) {
    X ^= X << 13;
    X ^= X >> 17;
    X ^= X << 5;
    Byte = char(X >> 24);
  }
  return Data;
}

std::vector<std::pair<QString, QByteArray>> DeepTreeFiles()
{
  std::vector<std::pair<QString, QByteArray>> Files;
  int Folders = 0;
  const auto Fill = [&](const QString& Folder) {
    const QString Prefix = Folder.isEmpty() ? QString() : Folder + u'/';
    Files.emplace_back(Prefix + QStringLiteral("small.txt"), QByteArray("in ") + Folder.toUtf8());
    if (Folders++ % 4 == 0)
      Files.emplace_back(Prefix + QStringLiteral("large.bin"),
                         NoiseBytes(100 * 1024, std::uint32_t(Folders)));
  };
  QString Chain;
  for (int Level = 1; Level <= 60; ++Level) {
    const QString Above = Chain;
    Chain += (Chain.isEmpty() ? QString() : QStringLiteral("/")) +
             QStringLiteral("c%1").arg(Level, 2, 10, QChar(u'0'));
    Fill(Chain);
    for (int Beside = 1; Beside <= 4; ++Beside)
      Fill((Above.isEmpty() ? QString() : Above + u'/') + QStringLiteral("s%1-%2").arg(Level).arg(Beside));
  }
  Files.emplace_back(Chain + QStringLiteral("/deep.txt"), QByteArray("at the end of the chain"));
  return Files;
}

TStandInLogind::TStandInLogind(const QString& Folder, TLogindMode Mode)
    : FRecord(Folder + QStringLiteral("/logind-calls.txt")),
      FAddress(QStringLiteral("unix:path=") + Folder + QStringLiteral("/system-bus")),
      FDaemon(std::make_unique<QProcess>()), FLogind(std::make_unique<QProcess>())
{
  const QString Daemon = QStringLiteral("/usr/bin/dbus-daemon");
  if (!QFile::exists(Daemon)) {
    FProblem = QStringLiteral("dbus-daemon is not installed");
    return;
  }
  // Each waits until the other end says it is ready, for as long as a busy
  // machine may take: the bus once it listens, the stand-in once it has its
  // name.
  const auto Ready = [](QProcess& Process, const char* Who) {
    while (!Process.canReadLine())
      if (!Process.waitForReadyRead(30000)) {
        ADD_FAILURE() << Who << " did not start: " << Process.readAllStandardError().toStdString();
        return false;
      }
    return true;
  };
  FDaemon->start(Daemon,
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                  QStringLiteral("--print-address"), QStringLiteral("--address=") + FAddress});
  if (!Ready(*FDaemon, "dbus-daemon"))
    return;
  QStringList Arguments = {QStringLiteral(KELDRA_TEST_SUPPORT_DIR "/fake_logind.py"), FAddress, FRecord};
  if (Mode == lmSilent)
    Arguments << QStringLiteral("silent");
  else if (Mode == lmRefusing)
    Arguments << QStringLiteral("refusing");
  FLogind->start(QStringLiteral("/usr/bin/python3"), Arguments);
  if (Ready(*FLogind, "the stand-in logind")) {
    EXPECT_EQ(FLogind->readLine().trimmed(), "ready");
  }
}

TStandInLogind::~TStandInLogind()
{
  for (QProcess* Process : {FLogind.get(), FDaemon.get()}) {
    if (Process->state() != QProcess::NotRunning) {
      Process->kill();
      Process->waitForFinished(30000);
    }
  }
}

QByteArray TStandInLogind::Calls() const
{
  QFile Record(FRecord);
  return Record.open(QIODevice::ReadOnly) ? Record.readAll() : QByteArray();
}

bool TStandInLogind::WaitForCall(const QByteArray& Method) const
{
  for (int Look = 0; Look < 1200; ++Look) {
    for (const QByteArray& Line : Calls().split('\n'))
      if (Line == Method || Line.startsWith(Method + ' '))
        return true;
    QThread::msleep(50);
  }
  return false;
}

TSilentSocket::TSilentSocket(const QString& Path)
{
  FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un Address = {};
  Address.sun_family = AF_UNIX;
  const QByteArray Name = QFile::encodeName(Path);
  if (FFd < 0 || Name.size() >= qsizetype(sizeof Address.sun_path)) {
    ADD_FAILURE() << "no socket at " << Name.constData();
    return;
  }
  std::memcpy(Address.sun_path, Name.constData(), size_t(Name.size()));
  if (::bind(FFd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 || ::listen(FFd, 16) != 0)
    ADD_FAILURE() << "no socket at " << Name.constData() << ": " << std::strerror(errno);
}

TSilentSocket::~TSilentSocket()
{
  if (FFd >= 0)
    ::close(FFd);
}

TTestMount::TTestMount(const QString& Folder, const QString& MountPoint) : FMountPoint(MountPoint)
{
  Mount(N(Folder), nullptr, MS_BIND, QByteArray());
}

TTestMount::TTestMount(const QString& MountPoint, std::int64_t Size) : FMountPoint(MountPoint)
{
  Mount("tmpfs", "tmpfs", 0, "size=" + QByteArray::number(qlonglong(Size)));
}

void TTestMount::Mount(const QByteArray& Source, const char* Type, unsigned long Flags, const QByteArray& Options)
{
  static const int Unshared = [] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return errno;
    return 0;
  }();
  const auto Fail = [this](const char* Step, int Error) {
    FWhy = QStringLiteral("no mount here (%1: %2)").arg(QLatin1StringView(Step), QString::fromUtf8(strerror(Error)));
  };
  if (Unshared != 0)
    Fail("unshare", Unshared);
  else if (mount(Source.constData(), N(FMountPoint).constData(), Type, Flags,
                 Options.isEmpty() ? nullptr : Options.constData()) != 0)
    Fail("mount", errno);
  else
    FMade = true;
}

TTestMount::~TTestMount()
{
  if (FMade)
    umount2(N(FMountPoint).constData(), MNT_DETACH);
}

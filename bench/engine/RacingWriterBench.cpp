// Counts the files of another program that a run replaces while it writes,
// with a rule that never replaces ("Never", "only if newer", KeldraDevice's
// "no existing files" and "existing files when older"): the other program
// (this one started again, --race) makes files under the run's names, in the
// folders the run makes (O_EXCL, never over a file), and notes each one it
// made. A file it made that holds anything but its own bytes once the run
// ended was replaced. The other program either sweeps over the names that are
// still missing as fast as it can, or (--timed US) waits for the run's named
// temporary file of a name to appear in its folder (inotify) and makes the
// name a random moment up to US microseconds later, aiming at the moment the
// run puts its file in place. The rows that end in "-over" write over older
// copies of every file, with a rule that replaces them, and the other program
// puts a newer file in the place of a copy at that moment by a rename (a
// timed swap): the rule must keep that one. Meant above all for a destination
// that cannot rename without replacing, a FUSE file system on the older
// library:
//   truncate -s 512M /var/tmp/ex.img && mkfs.exfat -c 4096 /var/tmp/ex.img
//   mount.exfat-fuse $(losetup -f --show /var/tmp/ex.img) /mnt/ex
//   build/bench/bench/RacingWriterBench /mnt/ex [ROWS...] [--folders N] [--files N] [--timed US]
// ROWS (all when none; the "-over" rows with --timed only): zip1 zip8
// whole1 whole8 whole8-newer selected device-none device-older
// whole8-newer-over device-older-over. The sources are made below $TMPDIR
// (else /tmp); each row writes into a new folder of the destination.
// KeldraDevice is the program beside this one in the build's bin folder
// (-f -c TASK). Printed per row: the files written, the files the other
// program made, how many of those were replaced, and what the run counted as
// restored or copied.
#include "restore/core/RestoreRunner.h"

#include "bench/restore/RestoreBenchRun.h"
#include "bench/support/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <QHash>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace Qt::StringLiterals;

constexpr char RacerMark[] = "other program";
constexpr std::int64_t BackupTime = 1700000000; // older than anything the other program makes

std::atomic<bool> RaceStop = false;

// Makes Path unless something stands there, noting it in Note; false where
// its folder is not there yet.
bool MakeOne(const QByteArray& Path, int Note)
{
  const int Fd = open(Path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (Fd < 0)
    return errno != ENOENT;
  (void)!write(Fd, RacerMark, sizeof RacerMark - 1);
  close(Fd);
  const QByteArray Line = Path + '\n';
  (void)!write(Note, Line.constData(), size_t(Line.size()));
  return true;
}

// Puts a new file in the place of Path by a rename, noting it in Note.
void SwapOne(const QByteArray& Path, int Note)
{
  const QByteArray Side = Path + ".other";
  const int Fd = open(Side.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (Fd < 0)
    return;
  (void)!write(Fd, RacerMark, sizeof RacerMark - 1);
  close(Fd);
  if (rename(Side.constData(), Path.constData()) != 0)
    return;
  const QByteArray Line = Path + '\n';
  (void)!write(Note, Line.constData(), size_t(Line.size()));
}

// The other program, sweeping: makes every path of Left as soon as its
// folder is there, until every one is there or SIGTERM comes.
void RaceSweeping(QList<QByteArray> Left, int Note)
{
  while (!Left.isEmpty() && !RaceStop) {
    QList<QByteArray> Missing;
    for (const QByteArray& Path : Left)
      if (!MakeOne(Path, Note))
        Missing << Path;
    Left = Missing;
  }
}

// The other program, timed: once the run's temporary file of a name shows
// (".<name>.keldra-..."), makes that name a random moment up to MaxDelay
// microseconds later, or with Swap puts a new file in its place by a rename;
// until SIGTERM comes.
void RaceTimed(const QList<QByteArray>& Paths, int MaxDelay, bool Swap, int Note)
{
  QHash<QByteArray, QSet<QByteArray>> Names; // by folder
  for (const QByteArray& Path : Paths) {
    const qsizetype Slash = Path.lastIndexOf('/');
    Names[Path.left(Slash)].insert(Path.mid(Slash + 1));
  }
  const int Watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  QHash<int, QByteArray> Watched;
  using TClock = std::chrono::steady_clock;
  std::vector<std::pair<TClock::time_point, QByteArray>> Due;
  while (!RaceStop) {
    if (Watched.size() < Names.size())
      for (auto It = Names.cbegin(); It != Names.cend(); ++It)
        if (std::find(Watched.cbegin(), Watched.cend(), It.key()) == Watched.cend())
          if (const int W = inotify_add_watch(Watch, It.key().constData(), IN_CREATE | IN_MOVED_TO); W >= 0)
            Watched.insert(W, It.key());
    pollfd Wait{Watch, POLLIN, 0};
    (void)poll(&Wait, 1, Due.empty() ? 1 : 0);
    alignas(inotify_event) char Buffer[64 * 1024];
    for (ssize_t Got; (Got = read(Watch, Buffer, sizeof Buffer)) > 0;)
      for (char* At = Buffer; At < Buffer + Got;) {
        const auto* Event = reinterpret_cast<const inotify_event*>(At);
        At += sizeof(inotify_event) + Event->len;
        const QByteArray Name(Event->len ? Event->name : "");
        const qsizetype Mark = Name.indexOf(".keldra-");
        if (!Name.startsWith('.') || Mark < 2 || !Watched.contains(Event->wd))
          continue;
        const QByteArray& Folder = Watched[Event->wd];
        if (Names[Folder].contains(Name.mid(1, Mark - 1)))
          Due.emplace_back(TClock::now() +
                               std::chrono::microseconds(QRandomGenerator::global()->bounded(MaxDelay)),
                           Folder + '/' + Name.mid(1, Mark - 1));
      }
    const auto Now = TClock::now();
    for (auto It = Due.begin(); It != Due.end();)
      if (It->first <= Now) {
        if (Swap)
          SwapOne(It->second, Note);
        else
          (void)MakeOne(It->second, Note);
        It = Due.erase(It);
      } else {
        ++It;
      }
  }
  close(Watch);
}

// The other program: makes the paths of the file Paths (a line each),
// noting each one it made in Made, until SIGTERM comes; timed, with
// MaxDelay > 0.
int Race(const char* Paths, const char* Made, int MaxDelay, bool Swap)
{
  std::signal(SIGTERM, [](int) { RaceStop = true; });
  QFile List(QString::fromLocal8Bit(Paths));
  if (!List.open(QIODevice::ReadOnly))
    return 1;
  QList<QByteArray> All = List.readAll().split('\n');
  All.removeAll(QByteArray());
  const int Note = open(Made, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (Note < 0)
    return 1;
  if (MaxDelay > 0)
    RaceTimed(All, MaxDelay, Swap, Note);
  else
    RaceSweeping(All, Note);
  close(Note);
  return 0;
}

struct TRow
{
  const char* Name;
  TRestoreKind Kind; // rkZipRestore for the zip page; rkOpenFile for KeldraDevice
  int Workers;
  TOverwriteMode Mode;
  int DeviceOverwrite; // KeldraDevice's: 2 no existing files, 0 when older
  bool Over = false;   // over older copies, which the other program swaps
};

const TRow Rows[] = {
    {"zip1", rkZipRestore, 1, omNever, 0},
    {"zip8", rkZipRestore, 8, omNever, 0},
    {"whole1", rkWholeDirectory, 1, omNever, 0},
    {"whole8", rkWholeDirectory, 8, omNever, 0},
    {"whole8-newer", rkWholeDirectory, 8, omOlder, 0},
    {"selected", rkSelectedFiles, 1, omNever, 0},
    {"device-none", rkOpenFile, 0, omNever, 2},
    {"device-older", rkOpenFile, 0, omNever, 0},
    {"whole8-newer-over", rkWholeDirectory, 8, omOlder, 0, true},
    {"device-older-over", rkOpenFile, 0, omNever, 0, true},
};

struct TSources
{
  QString Tree;          // a backup folder: d<i>/f<j>.txt
  QString Flat;          // a backup folder of the same files, side by side
  QString Zip;           // an archive of Tree's files
  QString Device;        // a folder device: its storage Internal holds Tree's files
  QStringList Names;     // Tree's files, relative
  QStringList FlatNames; // Flat's
};

TSources MakeSources(const QString& Work, int Folders, int Files)
{
  TSources S{Work + u"/tree"_s, Work + u"/flat"_s, Work + u"/tree.zip"_s, Work + u"/device"_s, {}, {}};
  for (int Folder = 0; Folder < Folders; ++Folder) {
    Require(QDir().mkpath(S.Tree + u"/d%1"_s.arg(Folder)), "mkdir");
    Require(QDir().mkpath(S.Device + u"/Internal/d%1"_s.arg(Folder)), "mkdir");
    for (int File = 0; File < Files; ++File) {
      const QString Name = u"d%1/f%2.txt"_s.arg(Folder).arg(File);
      const QString Flat = u"t%1-%2.txt"_s.arg(Folder).arg(File);
      for (const QString& Path :
           {S.Tree + u'/' + Name, S.Device + u"/Internal/"_s + Name, S.Flat + u'/' + Flat}) {
        Require(QDir().mkpath(QFileInfo(Path).path()), "mkdir");
        WriteFile(Path, "from the source");
        const timespec Times[2] = {{BackupTime, 0}, {BackupTime, 0}};
        Require(utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), Times, 0) == 0, "utimensat");
      }
      S.Names << Name;
      S.FlatNames << Flat;
    }
  }
  return S;
}

// The zip tool runs in the current folder: the archive's names start there.
void MakeZip(const TSources& S)
{
  const QString Before = QDir::currentPath();
  QDir::setCurrent(S.Tree);
  Tool(u"/usr/bin/zip"_s, {u"-q"_s, u"-r"_s, u"-D"_s, S.Zip, u"."_s});
  QDir::setCurrent(Before);
}

// Runs Row into Target with the other program racing it; what the run
// counted in Counted.
void RunRow(const TRow& Row, const TSources& S, const QString& Target, const QString& Work, int& Counted)
{
  if (Row.Kind == rkOpenFile) {
    const QString Task = Work + u"/race.dbj"_s;
    WriteFile(Task, "[Config]\nDeviceName=device\nDestination=" + Target.toUtf8() +
                        "\nCompress=0\nOverwrite=" + QByteArray::number(Row.DeviceOverwrite) +
                        "\nNoCompTypes=#\nDirCount=1\n[Directories]\nDir00=Internal\n");
    qputenv("HOME", QFile::encodeName(Work + u"/home"_s));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Work + u"/home/config"_s));
    qputenv("KELDRA_DEVICE_DIRS", QFile::encodeName(S.Device));
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    (void)RunTool(QCoreApplication::applicationDirPath() + u"/../bin/KeldraDevice"_s,
                  {u"-f"_s, u"-c"_s, Task}, QString(), u"/dev/null"_s);
    Counted = -1; // read from its log by whoever wants it: the files on the disk tell
    return;
  }
  TRestoreSettings Settings = DefaultRestoreSettings();
  Settings.Unpack = {true, true, true};
  Settings.Overwrite.Mode = Row.Mode;
  TBenchUi Ui;
  TRunControl Control;
  TRestoreRequest Request;
  Request.Target = Target;
  Request.KeepLog = false;
  TRestoreRunner Runner(Settings, Ui, Control);
  Runner.SetFileWorkers(Row.Workers);
  if (Row.Kind == rkZipRestore) {
    auto Zip = std::make_shared<TZipSource>();
    Request.Kind = rkZipLoad;
    Request.Source = S.Zip;
    Request.Zip = Zip;
    Require(Runner.Run(Request).Started, "loading the archive");
    Request.Kind = rkZipRestore;
    Request.ZipItems = ZipSelectionSnapshot(Zip->List);
  } else {
    Request.Kind = Row.Kind;
    Request.Source = Row.Kind == rkSelectedFiles ? S.Flat : S.Tree;
    if (Row.Kind == rkSelectedFiles)
      Request.Files = S.FlatNames;
  }
  Counted = Runner.Run(Request).Restored;
}

void MeasureRow(const TRow& Row, const TSources& S, const QString& Destination, const QString& Work,
                int MaxDelay)
{
  const QString Target = Destination + u"/race-"_s + QString::fromLatin1(Row.Name);
  Require(!QFileInfo::exists(Target) || QDir(Target).removeRecursively(), "removing an earlier run");
  const bool Device = Row.Kind == rkOpenFile;
  const QStringList& Names = Row.Kind == rkSelectedFiles ? S.FlatNames : S.Names;
  QByteArray List;
  for (const QString& Name : Names) {
    const QString Path = Target + (Device ? u"/Internal/"_s : u"/"_s) + Name;
    List += QFile::encodeName(Path) + '\n';
    // An older copy that the rule replaces.
    if (Row.Over) {
      Require(QDir().mkpath(QFileInfo(Path).path()), "mkdir");
      WriteFile(Path, "an older copy");
      const timespec Times[2] = {{BackupTime - 86400, 0}, {BackupTime - 86400, 0}};
      Require(utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), Times, 0) == 0, "utimensat");
    }
  }
  const QString Paths = Work + u"/paths"_s, Made = Work + u"/made"_s;
  WriteFile(Paths, List);
  const pid_t Racer = fork();
  Require(Racer >= 0, "fork");
  if (Racer == 0) {
    const QByteArray Self = QFile::encodeName(QCoreApplication::applicationFilePath());
    execl(Self.constData(), Self.constData(), "--race", QFile::encodeName(Paths).constData(),
          QFile::encodeName(Made).constData(), QByteArray::number(MaxDelay).constData(),
          Row.Over ? "swap" : "make", static_cast<char*>(nullptr));
    _exit(127);
  }
  int Counted = 0;
  RunRow(Row, S, Target, Work, Counted);
  kill(Racer, SIGTERM);
  int Status = 0;
  (void)waitpid(Racer, &Status, 0);
  QFile MadeList(Made);
  Require(MadeList.open(QIODevice::ReadOnly), "reading what the other program made");
  int MadeCount = 0, Replaced = 0;
  for (const QByteArray& Path : MadeList.readAll().split('\n')) {
    if (Path.isEmpty())
      continue;
    ++MadeCount;
    QFile File(QFile::decodeName(Path));
    if (!File.open(QIODevice::ReadOnly) || File.readAll() != RacerMark)
      ++Replaced;
  }
  std::printf("%-13s files %5lld  the other program made %5d  replaced %5d  counted %s\n", Row.Name,
              static_cast<long long>(Names.size()), MadeCount, Replaced,
              Counted < 0 ? "(see the device log)" : QByteArray::number(Counted).constData());
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
  if (argc == 6 && std::strcmp(argv[1], "--race") == 0)
    return Race(argv[2], argv[3], std::atoi(argv[4]), std::strcmp(argv[5], "swap") == 0);
  QCoreApplication App(argc, argv);
  QStringList Args = App.arguments().mid(1);
  int Folders = 4, Files = 500, MaxDelay = 0;
  for (const auto& [Option, Value] :
       {std::pair{"--folders", &Folders}, {"--files", &Files}, {"--timed", &MaxDelay}}) {
    const qsizetype At = Args.indexOf(QString::fromLatin1(Option));
    if (At >= 0 && At + 1 < Args.size()) {
      *Value = Args[At + 1].toInt();
      Args.remove(At, 2);
    }
  }
  if (Args.isEmpty()) {
    std::fprintf(stderr,
                 "usage: RacingWriterBench DESTINATION [ROWS...] [--folders N] [--files N] [--timed US]\n");
    return 2;
  }
  const QString Destination = Args.takeFirst();
  QTemporaryDir Work;
  Require(Work.isValid(), "a work folder");
  const TSources S = MakeSources(Work.path(), Folders, Files);
  MakeZip(S);
  std::printf("load %.1f, %d folders of %d files, the other program %s\n", LoadAverage(), Folders, Files,
              MaxDelay > 0 ? qPrintable(u"timed, up to %1 us"_s.arg(MaxDelay)) : "sweeping");
  // A swap needs the moment the run names its file: the timed rows only.
  for (const TRow& Row : Rows)
    if (Args.contains(QString::fromLatin1(Row.Name)) || (Args.isEmpty() && (!Row.Over || MaxDelay > 0)))
      MeasureRow(Row, S, Destination, Work.path(), MaxDelay);
  return 0;
}

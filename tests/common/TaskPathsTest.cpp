/*
 * Checks the task-path helpers against a made-up set of mounted volumes. TTestVolumes registers
 * itself as the process-wide volume list for as long as it lives, and answers label-to-mount,
 * path-to-root and path-to-label queries from a fixed vector, so no case depends on real drives.
 * The tests cover turning ":Label:/rest" paths into mount paths and back, asking for a missing
 * medium, expanding destination and log-name placeholders at a fixed moment, and reading the log
 * name out of a task file written in UTF-16LE.
 */
#include "common/TaskPaths.h"

#include "common/BuConsts.h"
#include "common/PathUtils.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Qt::StringLiterals;

struct TTestVolume
{
  QString MountPoint; // with a trailing '/'
  QString Label;
  // Whether LabelOf may report the label; when false, callers see the volume as unlabelled.
  bool LocalOrRemovable;
};

// Mounted file systems made up by a test; installed while it lives.
class TTestVolumes final : public TVolumeList
{
public:
  // Registration points the global list at this object, so copying is deleted and the destructor
  // clears the list again; only one instance should be alive at a time.
  explicit TTestVolumes(std::vector<TTestVolume> List) : FList(std::move(List)) { SetVolumeList(this); }
  ~TTestVolumes() override { SetVolumeList(nullptr); }
  TTestVolumes(const TTestVolumes&) = delete;
  TTestVolumes& operator=(const TTestVolumes&) = delete;

  // Lets a medium query callback make a volume appear during resolution, as if a medium had been
  // inserted.
  void Add(TTestVolume Volume) { FList.push_back(std::move(Volume)); }

  QString DriveOfLabel(const QString& Label) const override
  {
    // Labels are compared without case, so ":stick:" finds "STICK". An empty label never matches,
    // so the unlabelled root cannot be reached through "::".
    for (const TTestVolume& Volume : FList)
      if (!Label.isEmpty() && Volume.Label.compare(Label, Qt::CaseInsensitive) == 0)
        return Volume.MountPoint;
    return {};
  }
  QString RootOf(const QString& Path) const override
  {
    const TTestVolume* Volume = VolumeOf(Path);
    return Volume ? Volume->MountPoint : QString();
  }
  // Only local or removable volumes report a label. "/net/share/" is labelled "NAS" yet yields
  // false here, and the toggle test relies on that.
  bool LabelOf(const QString& Path, QString& Label) const override
  {
    const TTestVolume* Volume = VolumeOf(Path);
    Label = Volume && Volume->LocalOrRemovable ? Volume->Label : QString();
    return !Label.isEmpty();
  }

private:
  // Picks the longest mount point that contains Path. "/media/u/STICK/x" lies in both "/" and
  // "/media/u/STICK/", and the latter wins by length.
  const TTestVolume* VolumeOf(const QString& Path) const
  {
    const TTestVolume* Best = nullptr;
    for (const TTestVolume& Volume : FList)
      if (IsInFolder(Volume.MountPoint, Path) &&
          (!Best || Volume.MountPoint.size() > Best->MountPoint.size()))
        Best = &Volume;
    return Best;
  }

  std::vector<TTestVolume> FList;
};

// The "a:b" label exercises colon escaping, since the label form writes it doubled as ":a::b:".
std::vector<TTestVolume> StandardVolumes()
{
  return {
      {u"/"_s, QString(), true},
      {u"/media/u/STICK/"_s, u"STICK"_s, true},
      {u"/mnt/backup disk/"_s, u"Backup Disk"_s, true},
      {u"/media/ab/"_s, u"a:b"_s, true},
      {u"/net/share/"_s, u"NAS"_s, false},
  };
}

// A fixed moment, so that date, time, year-month and year-week placeholders expand to constant
// text.
const QDateTime Now(QDate(2026, 3, 5), QTime(10, 20, 30));

} // namespace

TEST(TaskPaths, ResolveVolumeLabelPath)
{
  TTestVolumes Volumes(StandardVolumes());
  struct TCase
  {
    QString Path;
    std::uint8_t Result;
    QString Resolved;
    QString Label;
  } const Cases[] = {
      {u":Stick:/Backup/x"_s, vpResolved, u"/media/u/STICK/Backup/x"_s, u"Stick"_s},
      {u":BACKUP DISK:/b"_s, vpResolved, u"/mnt/backup disk/b"_s, u"BACKUP DISK"_s},
      {u":a::b:/x"_s, vpResolved, u"/media/ab/x"_s, u"a:b"_s},
      {u":STICK:"_s, vpResolved, u"/media/u/STICK/"_s, u"STICK"_s},
      // The root file system has no label, yet an empty label matches nothing.
      {u"::/x"_s, vpNotFound, u"::/x"_s, QString()},
      {u":Missing:/x"_s, vpNotFound, u":Missing:/x"_s, QString()},
      {u"/media/u/STICK/x"_s, vpOrdinary, u"/media/u/STICK/x"_s, QString()},
      {u"relative/x"_s, vpOrdinary, u"relative/x"_s, QString()},
      {QString(), vpNotFound, QString(), QString()},
  };
  for (const TCase& Case : Cases) {
    QString Path = Case.Path;
    // Preset to a non-empty value to show that every outcome overwrites the label, including
    // clearing it when nothing was resolved.
    QString Label = u"stale"_s;
    // The empty query never asks for a medium. The label comes back as written in the path, not as
    // the volume spells it.
    EXPECT_EQ(ResolveVolumeLabelPath(Path, Label, {}), Case.Result) << Case.Path.toStdString();
    EXPECT_EQ(Path, Case.Resolved) << Case.Path.toStdString();
    EXPECT_EQ(Label, Case.Label) << Case.Path.toStdString();
    EXPECT_EQ(ExpandVolumeLabelPath(Case.Path, {}), Case.Resolved) << Case.Path.toStdString();
    // Ordinary paths and resolved paths both count as available; only an unknown or empty label
    // does not.
    EXPECT_EQ(VolumePathAvailable(Case.Path), Case.Result != vpNotFound) << Case.Path.toStdString();
  }
}

TEST(TaskPaths, MissingMediumIsAskedForUntilGivenUp)
{
  // Both runs expect exactly one question. When the callback inserts the volume and returns true,
  // the retry finds it; when it returns false, the resolver gives up instead of asking again.
  for (const bool Insert : {true, false}) {
    TTestVolumes Volumes(StandardVolumes());
    QStringList Questions;
    const TMediumQuery Ask = [&](const QString& Text) {
      Questions << Text;
      if (Insert)
        Volumes.Add({u"/media/u/LATE/"_s, u"Late \"1\""_s, true});
      return Insert;
    };
    QString Path = u":Late \"1\":/x"_s;
    QString Label;
    EXPECT_EQ(ResolveVolumeLabelPath(Path, Label, Ask), Insert ? vpResolved : vpNotFound);
    EXPECT_EQ(Path, Insert ? u"/media/u/LATE/x"_s : u":Late \"1\":/x"_s);
    // Quotes inside the label are doubled within the quoted volume name.
    EXPECT_EQ(Questions, QStringList{u"Volume \"Late \"\"1\"\"\" not found!\r\nPlease insert medium!"_s});
  }
}

TEST(TaskPaths, ToggleVolumeLabelPath)
{
  TTestVolumes Volumes(StandardVolumes());
  struct TCase
  {
    QString Path;
    QString Expected;
    QString Error;
  } const Cases[] = {
      {u"/media/u/STICK/Backup"_s, u":STICK:/Backup"_s, QString()},
      {u":stick:/Backup"_s, u"/media/u/STICK/Backup"_s, QString()},
      {u"/media/ab/x"_s, u":a::b:/x"_s, QString()},
      {u"/home/u/x"_s, QString(), u"No volume name available for /"_s},
      {u"/net/share/x"_s, QString(), u"No volume name available for /net/share/"_s},
      {u":Missing:/x"_s, QString(), QString()},
  };
  for (const TCase& Case : Cases) {
    // Preset so the test can see the error cleared, both on success and for the unknown label,
    // which returns an empty path without an error.
    QString Error = u"stale"_s;
    const QString Toggled = ToggleVolumeLabelPath(Case.Path, {}, Error);
    EXPECT_EQ(Toggled, Case.Expected) << Case.Path.toStdString();
    EXPECT_EQ(Error, Case.Error) << Case.Path.toStdString();
    // A label form made from a path toggles back to it.
    if (!Toggled.isEmpty() && Case.Path.startsWith(u'/')) {
      // Resolving the label form must give back the exact mount path it was made from.
      EXPECT_EQ(ToggleVolumeLabelPath(Toggled, {}, Error), Case.Path) << Case.Path.toStdString();
    }
  }
}

TEST(TaskPaths, ExpandTaskDestination)
{
  // One variable is set and one is surely unset, so evar tokens show expansion as well as being
  // left verbatim when the variable is missing or the name is empty.
  qputenv("KELDRA_TEST_DEST", "/data");
  qunsetenv("KELDRA_TEST_UNSET");
  struct TCase
  {
    QString Text;
    std::int32_t Counter;
    QString Expected;
  } const Cases[] = {
      {u"/b/%Volume%/%date%"_s, 0, u"/b/C/2026-03-05"_s},
      {u"%evar(KELDRA_TEST_DEST)%/x"_s, 0, u"/data/x"_s},
      {u"%EVAR(KELDRA_TEST_DEST)%-%evar(KELDRA_TEST_DEST)%"_s, 0, u"/data-/data"_s},
      {u"/b/%evar(KELDRA_TEST_UNSET)%/x"_s, 0, u"/b/%evar(KELDRA_TEST_UNSET)%/x"_s},
      {u"/b/%evar()%/x"_s, 0, u"/b/%evar()%/x"_s},
      // The "%" that closes a token opens none.
      {u"%date%%evar(KELDRA_TEST_DEST)%%"_s, 0, u"2026-03-05/data%"_s},
      {u"/b/%v#3%"_s, 4, u"/b/1"_s},
      {u"/b/%v#3%"_s, 0, u"/b/%v#3%"_s},
  };
  // "C" fills %Volume%. The %v#3% token expands only with a non-zero counter, giving "1" for a
  // counter of 4.
  for (const TCase& Case : Cases)
    EXPECT_EQ(ExpandTaskDestination(Case.Text, u"C"_s, Case.Counter, Now), Case.Expected)
        << Case.Text.toStdString();
  // Removed after the loop so that later tests see the environment as it was before.
  qunsetenv("KELDRA_TEST_DEST");
}

// Drive and volume come from Destination as it stands. A label path is not resolved, so %drive% is
// empty and %volume% is the label as typed. "/net/share/" gives a drive but no volume, and the
// root gives neither.
TEST(TaskPaths, ExpandLogNamePlaceholders)
{
  TTestVolumes Volumes(StandardVolumes());
  struct TCase
  {
    QString LogName;
    QString Destination;
    QString Expected;
  } const Cases[] = {
      {u"%DRIVE%/logs/%volume%-%yam%.log"_s, u"/media/u/STICK/Backup"_s,
       u"/media/u/STICK/logs/STICK-2026-03.log"_s},
      {u"%drive%/logs/%volume%-%yam%.log"_s, u":stick:/Backup"_s, u"/logs/stick-2026-03.log"_s},
      {u"%drive%/logs/%volume%-%yam%.log"_s, u":Missing:/Backup"_s, u"/logs/-2026-03.log"_s},
      {u"%drive%/logs/%volume%-%yam%.log"_s, u"/home/u"_s, u"/logs/-2026-03.log"_s},
      {u"%drive%/logs/%volume%.log"_s, u"/net/share/b"_s, u"/net/share/logs/.log"_s},
      {u"%dest%/%date%_%time% %yaw% %year%.log"_s, u"/b"_s, u"/b/2026-03-05_102030 2026-10 2026.log"_s},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(ExpandLogNamePlaceholders(Case.LogName, Case.Destination, Now), Case.Expected)
        << Case.LogName.toStdString() << " " << Case.Destination.toStdString();
}

TEST(TaskPaths, TaskLogFileName)
{
  TTestVolumes Volumes(StandardVolumes());
  QTemporaryDir Temp;
  // LogDir is global settings state; it is redirected into the temporary folder here and restored
  // at the end.
  const QString SavedLogDir = KeldraSettings.Directories.LogDir;
  KeldraSettings.Directories.LogDir = Temp.path() + u"/logs"_s;
  // A non-ASCII task file name checks that %taskname% keeps its characters through the UTF-16LE
  // file.
  const QString TaskFile = Temp.path() + u"/Tägliche Post.buj"_s;
  struct TCase
  {
    QString LogName;
    QString Destination;
    QString Expected;
  } const Cases[] = {
      {u"%taskname%-ü.log"_s, u"/b"_s, Temp.path() + u"/logs/Tägliche Post-ü.log"_s},
      {u"%dest%/%TaskName%.log"_s, u":stick:/Backup/%volume%/%v#3%"_s,
       u"/media/u/STICK/Backup/C/1/Tägliche Post.log"_s},
      {u"%dest%/x.log"_s, u"/b/%date%"_s, u"/b/2026-03-05/x.log"_s},
      {u"%drive%/logs/%taskname%-%date%.log"_s, u"/media/u/STICK/Backup"_s,
       u"/media/u/STICK/logs/Tägliche Post-2026-03-05.log"_s},
      {QString(), u"/b"_s, QString()},
  };
  for (const TCase& Case : Cases) {
    // The same task file is rewritten for each case. Its Volume=C and BackupCount=4 match the "C"
    // and counter 4 of ExpandTaskDestination, where "%v#3%" also gives "1".
    WriteFileBytes(TaskFile, Utf16LeBytes(u"[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n[Global]\r\nLogName="_s +
                                          Case.LogName + u"\r\nDestination="_s + Case.Destination +
                                          u"\r\nBackupCount=4\r\n\r\n[Dir000]\r\nVolume=C\r\n"_s));
    // A bare file name lands in LogDir, a label destination is resolved to its mount path, and an
    // empty LogName gives no log file.
    EXPECT_EQ(TaskLogFileName(TaskFile, Now), Case.Expected) << Case.LogName.toStdString();
  }
  // A restore task file keeps its log name in [Restore].
  const QString RestoreFile = Temp.path() + u"/tb-default.rsj"_s;
  WriteFileBytes(RestoreFile,
                 Utf16LeBytes(u"[Unicode]\r\nEncoding=UTF-16LE\r\n\r\n[Restore]\r\nDestDir=/b\r\n"
                              u"LogName=%dest%/%taskname%.log\r\n"_s));
  // %taskname% is the file's base name without its extension, and DestDir supplies %dest%.
  EXPECT_EQ(TaskLogFileName(RestoreFile, Now), u"/b/tb-default.log"_s);
  // A missing file and an empty path both give an empty name rather than a default.
  EXPECT_EQ(TaskLogFileName(Temp.path() + u"/missing.buj"_s, Now), QString());
  EXPECT_EQ(TaskLogFileName(QString(), Now), QString());
  KeldraSettings.Directories.LogDir = SavedLogDir;
}

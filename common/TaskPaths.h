#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

// What a backup task file says, turned into real paths: destinations that
// name their medium by its volume label, environment and date placeholders,
// and the name of the log the main program writes for a task.
//
// A volume-label path reads ':LABEL:/rest' and stands for 'rest' on whichever
// mounted file system currently carries that label (found without regard to
// case); a ':' inside the label is written doubled. An empty label never
// matches. A path that does not begin with ':' is an ordinary path.
//
// The "drive" of an ordinary path is the mount point of the file system that
// holds it. Nothing here throws.

// The mounted file systems as the routines below see them.
class TVolumeList
{
public:
  virtual ~TVolumeList() = default;
  // The mount point (with a trailing '/') of the first file system whose label
  // equals Label without regard to case; empty when there is none or Label is
  // empty.
  virtual QString DriveOfLabel(const QString& Label) const = 0;
  // The mount point (with a trailing '/') of the file system that holds Path;
  // empty for a relative path.
  virtual QString RootOf(const QString& Path) const = 0;
  // True, with its label, when Path lies on a local or removable file system
  // whose label can be read; false and Label empty otherwise.
  [[nodiscard]] virtual bool LabelOf(const QString& Path, QString& Label) const = 0;
};

// The volume list in use: the system's mounted file systems unless another
// list was installed.
const TVolumeList& Volumes();

// Installs List (not owned; it must outlive its use) in place of the system's
// mounted file systems; nullptr goes back to them.
void SetVolumeList(const TVolumeList* List);

// Asked with the translated text "Volume "<label>" not found! / Please insert
// medium!" when a medium is missing: true looks again, false gives up. An
// empty query gives up at once.
using TMediumQuery = std::function<bool(const QString& Text)>;

// Results of ResolveVolumeLabelPath.
constexpr std::uint8_t vpOrdinary = 0; // not a volume-label path; left alone
constexpr std::uint8_t vpResolved = 1; // Path now names the mount point
constexpr std::uint8_t vpNotFound = 2; // empty Path, or no medium has the label

// Resolves a volume-label path in place: Path := mount point + rest and Label
// := the label as written, on vpResolved. Label is empty for the other
// results, and Path is unchanged.
std::uint8_t ResolveVolumeLabelPath(QString& Path, QString& Label, const TMediumQuery& Ask);

// Path resolved by ResolveVolumeLabelPath; unchanged when no medium has its
// label.
QString ExpandVolumeLabelPath(const QString& Path, const TMediumQuery& Ask);

// False for an empty path and for a volume-label path whose medium is
// missing (nobody asked); true otherwise.
bool VolumePathAvailable(const QString& Path);

// A volume-label path becomes its resolved path; an ordinary path on a local
// or removable file system with a label becomes ':LABEL:' + the path below
// the mount point ('/media/u/STICK/Backup' on a medium labelled 'STICK' gives
// ':STICK:/Backup'). Empty on failure: for an ordinary path without a
// readable label ErrorText is then the translated "No volume name available
// for " followed by its mount point; otherwise ErrorText is empty.
QString ToggleVolumeLabelPath(const QString& Path, const TMediumQuery& Ask, QString& ErrorText);

// The value of the environment variable named between the first "(" and the
// next ")" of Token ('%evar(HOME)%'); empty when either is missing or the
// variable is not set.
QString EnvVarPlaceholderValue(const QString& Token);

// A task destination with its placeholders expanded, ignoring case: every
// "%volume%" becomes Volume; every '%evar(NAME)%' the value of NAME (a
// variable that is not set leaves its token in place); then the date, time
// and counter placeholders of ExpandDatePlaceholders with Counter as the run
// counter, at Now (local time).
QString ExpandTaskDestination(const QString& Text, const QString& Volume, std::int32_t Counter,
                              const QDateTime& Now);
QString ExpandTaskDestination(const QString& Text, const QString& Volume, std::int32_t Counter);

// LogName with the log-name placeholders replaced in their table order,
// ignoring case: "%date%" (yyyy-mm-dd), "%time%" (hhnnss), "%yaw%", "%yam%"
// (yyyy-mm), "%year%", "%username%", "%computername%" at Now; "%dest%" by
// Destination; "%drive%" by the mount point holding Destination without its
// trailing '/' (so '%drive%/logs' stays on that file system, and the root
// file system gives the empty text), empty for a volume-label or relative
// Destination; "%volume%" by the label of Destination: the one written in a
// volume-label path whose medium is present, the label of the file system of
// an ordinary path on a local or removable medium, else empty.
QString ExpandLogNamePlaceholders(const QString& LogName, const QString& Destination, const QDateTime& Now);
QString ExpandLogNamePlaceholders(const QString& LogName, const QString& Destination);

// The full name of the log the main program writes for the backup task file
// TaskFile: [Global] LogName with "%taskname%" replaced by the task file's
// name without folder and extension. When the name begins with "%dest%" and
// the destination's medium is present, [Global] Destination is resolved and
// expanded (ExpandTaskDestination with [Dir000] Volume and [Global]
// BackupCount, default 1) first; then the log-name placeholders are
// expanded. A restore task file keeps its log name in [Restore] LogName and
// its destination in [Restore] DestDir, which serve when [Global] has no log
// name. A name that is not absolute lies in MainLogFolder. Empty when
// TaskFile is empty or missing, or the task has no log name.
QString TaskLogFileName(const QString& TaskFile, const QDateTime& Now);
QString TaskLogFileName(const QString& TaskFile);

// The pattern of drive folder names: "Lw?" when the interface language is
// German, else "Drv?".
QString DefaultDriveId();

// The name of the backup folder that stands for the drive of Path. Paths here
// have no drive part, so it is empty for every path: a destination path is
// the destination followed by the path without its leading '/'.
QString DriveFolderName(const QString& DriveId, const QString& Path);

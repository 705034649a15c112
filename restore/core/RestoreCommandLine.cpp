/*
 * Turns the program's arguments into a TRestoreCommandLine, then copies the choices the settings
 * hold into TRestoreSettings. ParseRestoreCommandLine reads options and file names in one pass. It
 * then decides the page and the source: from /path alone when no file is named, else from the
 * first file's expanded path. ApplyRestoreCommandLine runs on the parse's result and overwrites
 * only the fields the parse set.
 */
#include "restore/core/RestoreCommandLine.h"

#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "engine/Containers.h"
#include "engine/ExtFileUtils.h"
#include "restore/core/RestoreRules.h"

TRestoreCommandLine ParseRestoreCommandLine(const QStringList& Arguments, const QString& CurrentFolder)
{
  TRestoreCommandLine Result;
  // With no arguments Mode stays unset, so ApplyRestoreCommandLine keeps the settings' Mode.
  if (Arguments.isEmpty())
    return Result;

  // Once any argument is present Mode is set: selected files unless /dir or /sched came, and the
  // later of those two wins.
  TRestoreMode Mode = rmSelectedFiles;
  QString BaseFolder;
  QStringList Files;
  for (const QString& Argument : Arguments) {
    QString Option;
    if (SplitOptionArgument(Argument, Option)) {
      if (MatchesOptionName(Option, QStringLiteral("dir")))
        Mode = rmWholeDirectory;
      else if (MatchesOptionName(Option, QStringLiteral("sched")))
        Mode = rmSchedule;
      else if (MatchesOptionName(Option, QStringLiteral("zip")))
        Result.ZipMode = true;
      else if (StripOptionName(Option, QStringLiteral("path")))
        BaseFolder = Option.isEmpty() ? QString() : ExpandPathFromBase(CurrentFolder, Option);
      else if (MatchesOptionName(Option, QStringLiteral("dark")))
        Result.DarkMode = true;
    } else if (!Argument.isEmpty()) {
      Files.append(Argument);
    }
  }
  Result.Mode = Mode;

  if (Files.isEmpty()) {
    // A folder inside an archive is a folder of the directory page's tree.
    if (!BaseFolder.isEmpty() && DirectoryExistsXL(BaseFolder, true)) {
      if (Result.ZipMode)
        Result.ZipArchive = JoinPath(BaseFolder, QStringLiteral("*.zip"));
      else
        Result.Source = BaseFolder;
    } else if (!Result.ZipMode && IsInZipPath(BaseFolder)) {
      Result.Source = BaseFolder;
    }
    return Result;
  }

  // The first file decides the page, whatever /zip said.
  const QString First = ExpandPathFromBase(BaseFolder.isEmpty() ? CurrentFolder : BaseFolder, Files.first());
  // For example "a.zip" turns the zip page on without /zip, and "a.txt" turns it off despite /zip.
  Result.ZipMode = IsZipFile(First);
  if (Result.ZipMode) {
    Result.ZipArchive = First;
    return Result;
  }
  Result.Source = ParentFolder(First);
  if (Mode == rmSelectedFiles) {
    Result.FileList.append(FileNameOf(First));
    // Later files give only their last component, taken as names in the first file's folder; their
    // own folders are dropped.
    for (qsizetype Index = 1; Index < Files.size(); ++Index)
      Result.FileList.append(FileNameOf(Files[Index]));
    // Drops empty names, such as that of an argument ending in '/'.
    Result.FileList.removeAll(QString());
  }
  return Result;
}

void ApplyRestoreCommandLine(const TRestoreCommandLine& CommandLine, TRestoreSettings& Settings)
{
  if (CommandLine.Mode)
    Settings.Mode = *CommandLine.Mode;
  if (!CommandLine.Source.isEmpty())
    Settings.Source = CommandLine.Source;
  // ZipDir is cleared whenever an archive or a mask was parsed.
  if (!CommandLine.ZipArchive.isEmpty()) {
    Settings.LastZipArchive = CommandLine.ZipArchive;
    Settings.ZipDir = false;
  }
}

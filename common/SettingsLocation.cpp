#include "common/SettingsLocation.h"

#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/LangUtils.h"
#include "common/PathUtils.h"
#include "common/PlaceHolders.h"
#include "common/Translate.h"
#include "common/WinDevUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// The settings file a value of /ini: names, with the settings folder Folder.
QString IniFileFromOption(const QString& Value, const TSettingsRules& Rules, const QString& Folder,
                          const TSettingsPlaces& Places)
{
  const QString Name = ExpandPathPlaceholders(Value);
  if (HasDriveOrRoot(Name)) {
    const QString Absolute = QDir::cleanPath(Name);
    if (Name.endsWith(u'/') || ExtensionOf(Absolute).isEmpty())
      return WithTrailingDelimiter(Absolute) + Rules.ProgramFile;
    return Absolute;
  }
  if (Rules.Relative == irDefaultFolder)
    return CompleteFileName(Places.DefaultFolder, Name, u"ini"_s);
  if (!Name.contains(u'/'))
    return JoinPath(Folder, Name.contains(u'.') ? Name : Name + u".ini"_s);
  const QString File =
      ExtensionOf(Name).compare(u"ini"_s, Qt::CaseInsensitive) == 0 ? Name : Name + u".ini"_s;
  return ExpandPathFromBase(Places.CurrentFolder, File);
}

QString CannotUseText(const QString& FileName, const QString& Reason)
{
  return UnitsText("The settings file \"%1\" cannot be used. %2").arg(FileName, Reason);
}

// Why FileName cannot be the program's settings file; empty when it can. A
// file not made yet is made when the settings are saved, in its folder:
// that folder must be there, or be MadeFolder, which the start makes.
QString SettingsFileProblem(const QString& FileName, const QString& MadeFolder)
{
  int Error = 0;
  switch (ReadableFileProblem(FileName, Error)) {
  case fnLineBreak:
    return UnitsText("The name of the settings file (/ini:) holds a line break.");
  case fnTooLong:
    return UnitsText("The name of the settings file (/ini:) is too long.");
  case fnUnusable:
    if (Error == ENOENT) {
      const QString Folder = QFileInfo(FileName).path();
      if (QFileInfo(Folder).isDir() || QDir::cleanPath(Folder) == QDir::cleanPath(MadeFolder))
        return {};
      return CannotUseText(FileName, UnitsText("Its folder \"%1\" does not exist.").arg(Folder));
    }
    return CannotUseText(FileName, SystemErrorText(Error));
  case fnNotRegular:
    return CannotUseText(FileName, UnitsText("It is not a regular file."));
  case fnNone:
    break;
  }
  if (::access(QFile::encodeName(FileName).constData(), R_OK) != 0)
    return CannotUseText(FileName, SystemErrorText(errno));
  return {};
}

} // namespace

TSettingsPlaces SystemSettingsPlaces()
{
  TSettingsPlaces Places;
  QString Documents;
  GetSettingsAndDocFolders(Places.DefaultFolder, Documents);
  Places.RegistryFolder = SettingsFolderFromRegistry(Places.DefaultFolder);
  Places.ProgramFolder = ProgramPath;
  Places.ProgramOnUsb = !ProgramPath.isEmpty() && IsUsbDrive(ProgramPath);
  Places.CurrentFolder = QDir::currentPath();
  return Places;
}

TSettingsFiles LocateProgramSettings(const TSettingsRules& Rules, const QString& IniOption,
                                     const TSettingsPlaces& Places)
{
  TSettingsFiles Files;
  // Beside the program when it runs from a USB drive (a portable copy), else
  // the suite's folder.
  const QString Chosen =
      Rules.PortableOnUsb && Places.ProgramOnUsb ? Places.ProgramFolder : Places.RegistryFolder;
  if (!IniOption.isEmpty()) {
    // A name refused leaves even the settings folder unmade.
    Files.Error = SettingsFileProblem(IniFileFromOption(IniOption, Rules, Chosen, Places), Chosen);
    if (!Files.Error.isEmpty())
      return Files;
  }
  Files.Folder = !Chosen.isEmpty() && CreateSettingsFolder(Chosen) ? WithTrailingDelimiter(Chosen)
                                                                   : Places.DefaultFolder;
  if (IniOption.isEmpty()) {
    Files.IniName = Files.Folder + Rules.ProgramFile;
    // What stands at the settings file's place must be one (a FIFO would
    // be read as empty settings, and a folder could never be saved to).
    Files.Error = SettingsFileProblem(Files.IniName, Files.Folder);
    if (Files.Error.isEmpty() && !CopySettingsFromDefaultFolder(Files.IniName))
      CopySettingsFromOldVersion(AppDataPath(), Files.IniName);
    return Files;
  }
  Files.IniName = IniFileFromOption(IniOption, Rules, Files.Folder, Places);
  // A name in the settings folder moves with it when the default folder
  // stands in for one that could not be made.
  Files.Error = SettingsFileProblem(Files.IniName, Files.Folder);
  if (HasDriveOrRoot(ExpandPathPlaceholders(IniOption)))
    Files.IniFolder = WithTrailingDelimiter(QFileInfo(Files.IniName).path());
  return Files;
}

void SetUpSuiteTranslation(const QStringList& Domains)
{
  QString DefaultFolder, Documents;
  GetSettingsAndDocFolders(DefaultFolder, Documents);
  SetUpTranslation(SettingsFolderFromRegistry(DefaultFolder), u"Keldra.cfg"_s, Domains);
}

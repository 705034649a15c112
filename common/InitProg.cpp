/*
 * Works out once, at static initialization, where and what the running program is, from
 * /proc/self/exe, and derives from that the library files, user folders and version texts.
 * SetUpVersionInfo fills the shared ProgramVersionInfo, which ProgramVersionText reads first, so
 * version texts reflect the file's version information only after that call.
 */
#include "common/InitProg.h"

#include "common/PathUtils.h"
#include "common/TextEncoding.h"
#include "common/Translate.h"
#include "common/WinShell.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <cstring>

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace {

// Full name of the running program file; empty when /proc does not tell it.
QString RunningProgramFile()
{
  std::error_code Error;
  const std::filesystem::path File = std::filesystem::read_symlink("/proc/self/exe", Error);
  return Error ? QString() : DecodeFileName(File.c_str());
}

// Defined before ProgramPath and ProgramName, so within this file it is initialized before them,
// as their initializers need.
const QString ProgramFile = RunningProgramFile();

QString FolderOf(const QString& FileName)
{
  // With no '/' lastIndexOf gives -1 and the result is empty; "/usr/bin/tool" gives "/usr/bin/".
  return FileName.left(FileName.lastIndexOf(u'/') + 1);
}

QString NameOf(const QString& FileName)
{
  // With no '/' the whole name is kept, as mid(0) returns all of it.
  return FileName.mid(FileName.lastIndexOf(u'/') + 1);
}

} // namespace

QString ProgramPath = FolderOf(ProgramFile);
QString ProgramName = StripExtension(NameOf(ProgramFile));
QString SettingsFileName;
TFileVersionInfo ProgramVersionInfo;

QByteArray ProgramLibraryFile(const char* File)
{
  return ProgramPath.isEmpty()
             ? QByteArray()
             : EncodeFileName(ProgramPath + QStringLiteral("../lib/keldra/") + QLatin1String(File));
}

QStringList ArgumentList(int Argc, const char* const* Argv)
{
  QStringList Arguments;
  for (int I = 0; I < Argc; ++I)
    Arguments << DecodeFileName(Argv[I]);
  return Arguments;
}

QString AppDataPath()
{
  return AppDataFolder();
}

QString AppDataSubFolder(const QString& SubFolder, bool Create)
{
  const QString Base = AppDataPath();
  if (Base.isEmpty())
    return ProgramPath;
  const QString Folder = WithTrailingDelimiter(Base) + SubFolder;
  // Without Create the folder is returned whether or not it exists.
  if (Create && !QDir().mkpath(Folder))
    return ProgramPath;
  return Folder;
}

QString DocumentsPath()
{
  return DocumentsFolder();
}

QString ProgramFilesPath()
{
  return ProgramFilesFolder(0);
}

QString FormatVersionText(const QString& Version, int Parts)
{
  QString Cut = Version;
  // Parts below 1 count as 1: "1.2.3" with Parts 0 loses components until no dot is left, giving
  // "1".
  while (Cut.count(u'.') >= qMax(Parts, 1))
    Cut.truncate(Cut.lastIndexOf(u'.'));
  return UnitsText("Version") + u' ' + Cut;
}

QString ProgramVersionText(int Parts, const QString& Default)
{
  if (!ProgramVersionInfo.Version.isEmpty())
    return FormatVersionText(ProgramVersionInfo.Version, Parts);
  return FormatVersionText(ShortFileVersion(ProgramFile, Default), Parts);
}

void SetUpVersionInfo(const QString& Name, const QString& FallbackVersion, const QString& Copyright,
                      const QString& /*Extra*/, int Parts, QString& Title, QString& VersionSuffix,
                      QString& BuildDate)
{
  if (!ReadVersionInfo(ProgramFile, ProgramVersionInfo)) {
    ProgramVersionInfo.InternalName = Name;
    ProgramVersionInfo.Version = FallbackVersion;
    ProgramVersionInfo.Copyright = Copyright;
  } else if (ProgramVersionInfo.InternalName.isEmpty()) {
    ProgramVersionInfo.InternalName = Name;
  }
  // Runs after the fallback Version is set, so that fallback, not the file, is formatted when the
  // file had no version information.
  ProgramVersionInfo.Comments = ProgramVersionText(Parts, QStringLiteral("0.0.0.0"));

  Title = ProgramVersionInfo.InternalName;
  VersionSuffix = QStringLiteral(" (") + ProgramVersionInfo.Comments + u')';
  const QFileInfo Info(ProgramFile);
  // An empty or missing program file leaves BuildDate empty.
  BuildDate = ProgramFile.isEmpty() || !Info.exists()
                  ? QString()
                  : QLocale().toString(Info.lastModified().date(), QLocale::ShortFormat);
}

void SetUpVersionCaption(const QString& Name, const QString& FallbackVersion, const QString& Copyright,
                         const QString& Extra, int Parts, QString& Caption, QString& BuildDate)
{
  QString Title, VersionSuffix;
  SetUpVersionInfo(Name, FallbackVersion, Copyright, Extra, Parts, Title, VersionSuffix, BuildDate);
  Caption = Title + VersionSuffix;
}

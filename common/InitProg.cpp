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

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// Full name of the running program file; empty when /proc does not tell it.
QString RunningProgramFile()
{
  std::error_code Error;
  const std::filesystem::path File = std::filesystem::read_symlink("/proc/self/exe", Error);
  return Error ? QString() : DecodeFileName(File.c_str());
}

const QString ProgramFile = RunningProgramFile();

QString FolderOf(const QString& FileName)
{
  return FileName.left(FileName.lastIndexOf(u'/') + 1);
}

QString NameOf(const QString& FileName)
{
  return FileName.mid(FileName.lastIndexOf(u'/') + 1);
}

} // namespace

QString ProgramPath = FolderOf(ProgramFile);
QString ProgramName = StripExtension(NameOf(ProgramFile));
QString SettingsFileName;
TFileVersionInfo ProgramVersionInfo;

namespace {

// The Qt platform that the arguments or the environment choose, with any
// options ("offscreen:configfile=...").
QByteArray ChosenPlatform(int Argc, const char* const* Argv)
{
  QByteArray Platform = qgetenv("QT_QPA_PLATFORM");
  for (int I = 1; I + 1 < Argc; ++I)
    if (qstrcmp(Argv[I], "-platform") == 0 || qstrcmp(Argv[I], "--platform") == 0)
      Platform = Argv[I + 1];
  return Platform;
}

} // namespace

bool PlatformShowsNoWindow(int Argc, const char* const* Argv)
{
  const QByteArray Platform = ChosenPlatform(Argc, Argv);
  // The name before any platform options.
  const qsizetype Colon = Platform.indexOf(':');
  const QByteArray Name = Colon < 0 ? Platform : Platform.left(Colon);
  return Name == "offscreen" || Name == "minimal";
}

namespace {

// Whether a compositor listens on the Wayland socket Name.
bool WaylandAnswers(const QByteArray& Name)
{
  const QByteArray Runtime = qgetenv("XDG_RUNTIME_DIR");
  if (!Name.startsWith('/') && Runtime.isEmpty())
    return false;
  const QByteArray Path = Name.startsWith('/') ? Name : Runtime + '/' + Name;
  sockaddr_un Address = {};
  Address.sun_family = AF_UNIX;
  if (std::size_t(Path.size()) >= sizeof(Address.sun_path))
    return false;
  std::memcpy(Address.sun_path, Path.constData(), std::size_t(Path.size()));
  const int Socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Socket < 0)
    return false;
  const bool Answers = ::connect(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) == 0;
  ::close(Socket);
  return Answers;
}

} // namespace

bool DisplayAnswers()
{
  if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
    // The connection's set-up, as every X client makes it: the server must
    // take this user's credentials too.
    xcb_connection_t* Connection = xcb_connect(nullptr, nullptr);
    const bool Answers = xcb_connection_has_error(Connection) == 0;
    xcb_disconnect(Connection);
    return Answers;
  }
  return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && WaylandAnswers(qgetenv("WAYLAND_DISPLAY"));
}

bool SetUpDisplayOrUnattended(int Argc, const char* const* Argv)
{
  if (ChosenPlatform(Argc, Argv).isEmpty() && !DisplayAnswers()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("KELDRA_NONINTERACTIVE", "1");
    return true;
  }
  if (PlatformShowsNoWindow(Argc, Argv) && !qEnvironmentVariableIsSet("KELDRA_NONINTERACTIVE"))
    qputenv("KELDRA_NONINTERACTIVE", "1");
  const QByteArray Flag = qgetenv("KELDRA_NONINTERACTIVE");
  return !Flag.isEmpty() && Flag != "0";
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
  ProgramVersionInfo.Comments = ProgramVersionText(Parts, QStringLiteral("0.0.0.0"));

  Title = ProgramVersionInfo.InternalName;
  VersionSuffix = QStringLiteral(" (") + ProgramVersionInfo.Comments + u')';
  const QFileInfo Info(ProgramFile);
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

#include "common/TaskPaths.h"

#include "common/BackupTaskFile.h"
#include "common/Exceptions.h"
#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/KeldraUtils.h"
#include "common/LangUtils.h"
#include "common/PathUtils.h"
#include "common/PlaceHolders.h"
#include "common/StringUtils.h"
#include "common/Translate.h"
#include "common/WinApiUtils.h"
#include "common/WinDevUtils.h"

#include <QFileInfo>

namespace {

using namespace Qt::StringLiterals;

class TSystemVolumes final : public TVolumeList
{
public:
  QString DriveOfLabel(const QString& Label) const override { return DriveOfVolumeLabel(Label); }
  QString RootOf(const QString& Path) const override { return VolumeRootOf(Path); }
  bool LabelOf(const QString& Path, QString& Label) const override
  {
    if (IsLocalOrRemovablePath(Path) && VolumeLabelOf(Path, Label))
      return true;
    Label.clear();
    return false;
  }
};

const TSystemVolumes SystemVolumes;
const TVolumeList* InstalledVolumes = nullptr;

QString NameOf(const QString& FileName)
{
  return FileName.mid(FileName.lastIndexOf(u'/') + 1);
}

// Replaces every occurrence of Placeholder, ignoring case; the value is
// computed only when the text holds the placeholder.
template <typename TValue> void ReplacePlaceholder(QString& Text, const char* Placeholder, TValue Value)
{
  const QString Key = QString::fromLatin1(Placeholder);
  if (Text.contains(Key, Qt::CaseInsensitive))
    Text.replace(Key, Value(), Qt::CaseInsensitive);
}

// The mount point holding an ordinary Destination, without its trailing '/'.
QString DriveText(const QString& Destination)
{
  if (Destination.startsWith(u':'))
    return {};
  QString Root = Volumes().RootOf(Destination);
  if (Root.endsWith(u'/'))
    Root.chop(1);
  return Root;
}

QString VolumeText(const QString& Destination)
{
  QString Path = Destination;
  QString Label;
  switch (ResolveVolumeLabelPath(Path, Label, {})) {
  case vpResolved:
    return Label;
  case vpOrdinary:
    return Volumes().LabelOf(Destination, Label) ? Label : QString();
  default:
    return {};
  }
}

} // namespace

const TVolumeList& Volumes()
{
  return InstalledVolumes ? *InstalledVolumes : SystemVolumes;
}

void SetVolumeList(const TVolumeList* List)
{
  InstalledVolumes = List;
}

std::uint8_t ResolveVolumeLabelPath(QString& Path, QString& Label, const TMediumQuery& Ask)
{
  Label.clear();
  if (Path.isEmpty())
    return vpNotFound;
  if (Path[0] != u':')
    return vpOrdinary;
  QString Rest = Path;
  const QString Written = CutQuotedToken(Rest, u'/', u':');
  if (Written.isEmpty())
    return vpNotFound;
  for (;;) {
    const QString Root = Volumes().DriveOfLabel(Written);
    if (!Root.isEmpty()) {
      Path = WithTrailingDelimiter(Root) + Rest;
      Label = Written;
      return vpResolved;
    }
    if (!Ask || !Ask(FormatSafe(UnitsText("Volume %s not found!\r\nPlease insert medium!"),
                                {QuoteIfNeeded(Written, {})})))
      return vpNotFound;
  }
}

QString ExpandVolumeLabelPath(const QString& Path, const TMediumQuery& Ask)
{
  QString Result = Path;
  QString Label;
  ResolveVolumeLabelPath(Result, Label, Ask);
  return Result;
}

bool VolumePathAvailable(const QString& Path)
{
  QString Resolved = Path;
  QString Label;
  return ResolveVolumeLabelPath(Resolved, Label, {}) != vpNotFound;
}

QString ToggleVolumeLabelPath(const QString& Path, const TMediumQuery& Ask, QString& ErrorText)
{
  ErrorText.clear();
  QString Resolved = Path;
  QString Label;
  switch (ResolveVolumeLabelPath(Resolved, Label, Ask)) {
  case vpResolved:
    return Resolved;
  case vpOrdinary: {
    const QString Root = Volumes().RootOf(Path);
    // The mount point is a resolved path; Path may reach it through a link.
    QString Inside = Path;
    if (!IsInFolder(Root, Inside))
      Inside = QFileInfo(Path).canonicalFilePath();
    QString VolumeLabel;
    if (!Root.isEmpty() && IsInFolder(Root, Inside) && Volumes().LabelOf(Path, VolumeLabel))
      return u':' + QString(VolumeLabel).replace(u":"_s, u"::"_s) + u":/"_s + MakeRelativePath(Root, Inside);
    ErrorText = UnitsText("No volume name available for ") + Root;
    return {};
  }
  default:
    return {};
  }
}

QString EnvVarPlaceholderValue(const QString& Token)
{
  const qsizetype Open = Token.indexOf(u'(');
  if (Open < 0)
    return {};
  const qsizetype Close = Token.indexOf(u')', Open + 1);
  if (Close < 0 || Close == Open + 1)
    return {};
  return qEnvironmentVariable(Token.mid(Open + 1, Close - Open - 1).toLocal8Bit().constData());
}

QString ExpandTaskDestination(const QString& Text, const QString& Volume, std::int32_t Counter,
                              const QDateTime& Now)
{
  QString Result = Text;
  Result.replace(u"%volume%"_s, Volume, Qt::CaseInsensitive);
  // Tokens are taken from the text before any variable was expanded, so a
  // value holding "%" opens no token of its own.
  const QString Scanned = Result;
  qsizetype Pos = 1;
  for (QString Token = NextEnclosedToken(Scanned, u'%', Pos); !Token.isEmpty();
       Token = NextEnclosedToken(Scanned, u'%', Pos)) {
    if (!Token.startsWith(u"%evar"_s, Qt::CaseInsensitive))
      continue;
    const QString Value = EnvVarPlaceholderValue(Token.mid(1, Token.size() - 2));
    if (!Value.isEmpty())
      Result.replace(Token, Value, Qt::CaseInsensitive);
  }
  return ExpandDatePlaceholders(Result, Counter, Now);
}

QString ExpandTaskDestination(const QString& Text, const QString& Volume, std::int32_t Counter)
{
  return ExpandTaskDestination(Text, Volume, Counter, QDateTime::currentDateTime());
}

QString ExpandLogNamePlaceholders(const QString& LogName, const QString& Destination, const QDateTime& Now)
{
  QString Result = LogName;
  ReplacePlaceholder(Result, LogNamePlaceholders[0], [&Now] { return Now.toString(u"yyyy-MM-dd"_s); });
  ReplacePlaceholder(Result, LogNamePlaceholders[1], [&Now] { return Now.toString(u"HHmmss"_s); });
  ReplacePlaceholder(Result, LogNamePlaceholders[2],
                     [&Now] { return ExpandDatePlaceholders(u"%yaw%"_s, 0, Now); });
  ReplacePlaceholder(Result, LogNamePlaceholders[3], [&Now] { return Now.toString(u"yyyy-MM"_s); });
  ReplacePlaceholder(Result, LogNamePlaceholders[4], [&Now] { return Now.toString(u"yyyy"_s); });
  ReplacePlaceholder(Result, LogNamePlaceholders[5], [] { return CurrentUserName(); });
  ReplacePlaceholder(Result, LogNamePlaceholders[6], [] { return ThisComputerName(); });
  ReplacePlaceholder(Result, LogNamePlaceholders[7], [&Destination] { return Destination; });
  ReplacePlaceholder(Result, LogNamePlaceholders[8], [&Destination] { return DriveText(Destination); });
  ReplacePlaceholder(Result, LogNamePlaceholders[9], [&Destination] { return VolumeText(Destination); });
  return Result;
}

QString ExpandLogNamePlaceholders(const QString& LogName, const QString& Destination)
{
  return ExpandLogNamePlaceholders(LogName, Destination, QDateTime::currentDateTime());
}

QString TaskLogFileName(const QString& TaskFile, const QDateTime& Now)
{
  if (TaskFile.isEmpty() || !QFileInfo::exists(TaskFile))
    return {};
  QString LogName;
  QString Destination;
  QString Volume;
  int Counter = 1;
  try {
    const TMemIniFile Ini(TaskFile);
    TBackupTaskFile Task;
    ReadBackupTaskFile(Ini, Task);
    LogName = Task.LogName;
    Destination = Task.Destination;
    Volume = Task.FirstVolume;
    Counter = Task.BackupCount;
    if (LogName.isEmpty()) {
      LogName = Ini.ReadString(u"Restore"_s, u"LogName"_s, QString());
      Destination = Ini.ReadString(u"Restore"_s, u"DestDir"_s, QString());
    }
  } catch (const EKeldraError&) {
    return {};
  }
  if (LogName.isEmpty())
    return {};
  LogName.replace(u"%taskname%"_s, StripExtension(NameOf(TaskFile)), Qt::CaseInsensitive);
  if (LogName.startsWith(u"%dest%"_s, Qt::CaseInsensitive) && VolumePathAvailable(Destination))
    Destination = ExpandTaskDestination(ExpandVolumeLabelPath(Destination, {}), Volume, Counter, Now);
  const QString Name = ExpandLogNamePlaceholders(LogName, Destination, Now);
  return HasDriveOrRoot(Name) ? Name : JoinPath(MainLogFolder(), Name);
}

QString TaskLogFileName(const QString& TaskFile)
{
  return TaskLogFileName(TaskFile, QDateTime::currentDateTime());
}

QString DefaultDriveId()
{
  return LanguageCode.compare(u"de"_s, Qt::CaseInsensitive) == 0 ? u"Lw?"_s : u"Drv?"_s;
}

QString DriveFolderName(const QString& /*DriveId*/, const QString& /*Path*/)
{
  return {};
}

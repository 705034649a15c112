// The destination of a backup and the local names of the device's objects
// there.

#include "device/core/DeviceDestination.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "device/core/DeviceNames.h"
#include "device/core/DeviceRules.h"
#include "device/core/DeviceSettings.h"
#include "device/core/DeviceTally.h"
#include "device/core/PortableDeviceUtils.h"
#include "engine/FileErrors.h"

#include <QDateTime>
#include <QDir>

#include <dirent.h>

#include <algorithm>

namespace {

using namespace Qt::StringLiterals;

} // namespace

bool TDeviceDestination::Expand()
{
  FBase = ExpandDestinationPlaceholders(FSettings.Destination, FDevice.DeviceName(),
                                        QDateTime::currentDateTime());
  // A relative destination would depend on the folder the program was
  // started in.
  if (FBase.isEmpty())
    FTally.CountError(DeviceText("No destination directory is set"));
  else if (!QDir::isAbsolutePath(FBase))
    FTally.CountError(FormatSafe(DeviceText("Invalid destination directory: \"%s\""), {LogName(FBase)}));
  else
    return true;
  return false;
}

bool TDeviceDestination::Open()
{
  TDestFolder Root;
  int Error = 0;
  if ((Error = FTree.Open(FBase, true)) != 0 || (Error = FTree.Enter({}, false, Root)) != 0) {
    FTally.CountError(
        CopyErrorMessage(CopyErrorCode(ckError, ceCreateDirectory), FBase, SystemErrorText(Error)));
    return false;
  }
  FRules = DestNameRulesOf(Root.Handle());
  FRecord.Load(Root.Handle(), StoredNamesFile(), FBase);
  return true;
}

void TDeviceDestination::SaveStoredNames()
{
  TDestFolder Root;
  int Error = FTree.Enter({}, false, Root);
  if (Error == 0)
    Error = FRecord.Save(Root);
  // Without the record a later run could give a stored name to another
  // file: a run that cannot keep it does not end as a success. A record
  // that notes no name only spares later runs a look at the folders.
  if (Error != 0 && FRecord.HoldsNames())
    FTally.CountError(FormatSafe(DeviceText("The names of the copies could not be noted in \"%s\": %s"),
                                 {LogName(JoinPath(FBase, StoredNamesRecord)), SystemErrorText(Error)}));
}

const std::vector<QString>& TDeviceDestination::LocalNamesOf(const TPortableDeviceObject& Parent)
{
  const auto Known = FNames.find(Parent.Index());
  if (Known != FNames.end())
    return Known->second;
  const TDeviceSettings& S = FSettings;
  std::vector<TNameRequest> Entries;
  Entries.reserve(std::size_t(Parent.ChildCount()));
  for (int I = 0; I < Parent.ChildCount(); ++I) {
    const TPortableDeviceObject& Child = *Parent.Children(I);
    const QString Display = Child.DisplayName();
    TTargetKind Kind;
    if (Child.ObjectType() == otFile)
      Kind = TargetKindOf(Display, S.Compress, S.Compress && S.AsZip, S.NoCompTypes);
    Entries.push_back(
        {Display,
         {SanitizeDeviceName(Display, Child.ObjectID(), FRules, int(Kind.Suffix.toUtf8().size())),
          Kind.Suffix},
         Child.ObjectType() != otFile});
  }
  return FNames[Parent.Index()] = StoredNamesOf(Parent, Entries);
}

std::vector<QString> TDeviceDestination::StoredNamesOf(const TPortableDeviceObject& Parent,
                                                       const std::vector<TNameRequest>& Entries)
{
  Device::TStoredNames& Record = FRecord;
  const bool FoldsCase = FRules.FoldsCase;
  const QString Relative = LocalPathOf(Parent).join(u'/');
  const std::vector<TStoredName>* Noted = Record.Folder(Relative);
  // The record lies beside the storages: none of them takes its name.
  const QString RecordKey = FoldsCase ? StoredNamesRecord.toCaseFolded() : StoredNamesRecord;
  const bool TakesRecord =
      Relative.isEmpty() && std::any_of(Entries.cbegin(), Entries.cend(), [&](const TNameRequest& Entry) {
        const QString Own = Entry.Local.Base + Entry.Local.Suffix;
        return (FoldsCase ? Own.toCaseFolded() : Own) == RecordKey;
      });
  // Every entry takes its own name where nothing is noted and none is
  // changed or shared, unless a file there of a name an entry's folds to
  // may be another's copy (a destination without a record that folds case).
  if (!Noted && !TakesRecord && !NamesNeedRecord(Entries, FoldsCase) && (Record.Known() || !FoldsCase)) {
    std::vector<QString> Own;
    Own.reserve(Entries.size());
    for (const TNameRequest& Entry : Entries)
      Own.push_back(Entry.Local.Base + Entry.Local.Suffix);
    return Own;
  }
  const std::vector<TStoredName> Before = Noted ? UsableNotes(*Noted, FRules) : std::vector<TStoredName>();
  TPresentNames Present = PresentNames(Relative);
  if (Relative.isEmpty())
    Present.Reserved.insert(RecordKey);
  std::vector<QString> Final = StoredLocalNames(Entries, Before, Present, FoldsCase, Record.Known());
  Record.SetFolder(Relative, NotedNames(Entries, Final, Before, Present, FoldsCase));
  return Final;
}

TPresentNames TDeviceDestination::PresentNames(const QString& Relative) const
{
  TPresentNames Present;
  TUniqueFd Folder;
  // A tree the run made holds nothing of before.
  if (FTree.RootMade() || FTree.OpenExisting(Relative, Folder) != 0)
    return Present;
  DIR* Open = fdopendir(Folder.Release());
  if (!Open)
    return Present;
  while (const dirent* Entry = readdir(Open)) {
    const QByteArray Native(Entry->d_name);
    if (Native == "." || Native == "..")
      continue;
    const QString Name = DecodeFileName(Native);
    Present.Keys.insert(FRules.FoldsCase ? Name.toCaseFolded() : Name);
    Present.Exact.insert(Name);
  }
  closedir(Open);
  return Present;
}

QStringList TDeviceDestination::LocalPathOf(const TPortableDeviceObject& Object)
{
  const TPortableDeviceContent& Content = FDevice.Content();
  QStringList Parts;
  for (const TPortableDeviceObject* O = &Object; O && O->Level() > 0;) {
    const TPortableDeviceObject* Parent = Content.Objects(O->ParentIndex());
    if (!Parent)
      break;
    const std::vector<QString>& Names = LocalNamesOf(*Parent);
    for (int I = 0; I < Parent->ChildCount(); ++I)
      if (Parent->Children(I) == O)
        Parts.prepend(Names[std::size_t(I)]);
    O = Parent;
  }
  return Parts;
}

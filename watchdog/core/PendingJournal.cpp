#include "watchdog/core/PendingJournal.h"

#include "common/TextEncoding.h"

namespace {

constexpr char PendingHeader[] = "KeldraWatchdogPending 1\n";
// The longest task file, folder or name noted.
constexpr qsizetype MaxPartBytes = 65536;

// The record of the file Name of the monitor of Task and Folder; empty where
// a part is too long to be noted.
QByteArray PendingRecordOf(const QString& Task, const QString& Folder, const QString& Name)
{
  const QByteArray Parts[] = {EncodeFileName(Task), EncodeFileName(Folder), EncodeFileName(Name)};
  for (const QByteArray& Part : Parts)
    if (Part.size() > MaxPartBytes)
      return {};
  return TRecordFile::Framed(Parts[0] + '\0' + Parts[1] + '\0' + Parts[2]);
}

} // namespace

TPendingJournal::TPendingJournal()
    : FFile(QByteArray(PendingHeader, sizeof PendingHeader - 1), 5, 3 * MaxPartBytes + 2)
{
}

int TPendingJournal::Open(const QString& FileName, std::vector<TEntry>& Found)
{
  bool Broken = false;
  const auto Take = [&Found](const char* Payload, qsizetype Size) {
    const QList<QByteArray> Parts = QByteArray(Payload, Size).split('\0');
    if (Parts.size() != 3 || Parts[0].isEmpty() || Parts[1].isEmpty() || Parts[2].isEmpty())
      return false;
    Found.push_back({DecodeFileName(Parts[0]), DecodeFileName(Parts[1]), DecodeFileName(Parts[2])});
    return true;
  };
  if (const int Error = FFile.Open(FileName, MaxFileBytes, Take, Broken))
    return Error;
  // What the file holds beyond its whole records goes; the files it told
  // stay in it until the settings file holds them.
  if (!Broken)
    return 0;
  QByteArray Records;
  for (const TEntry& Entry : Found)
    Records += PendingRecordOf(Entry.Task, Entry.Folder, Entry.Name);
  return FFile.Rewrite(Records);
}

void TPendingJournal::Note(const QString& Task, const QString& Folder, const QString& Name)
{
  if (const QByteArray Record = PendingRecordOf(Task, Folder, Name); !Record.isEmpty())
    (void)FFile.Append(Record);
}

#include "watchdog/core/PendingJournal.h"

#include "common/TextEncoding.h"

namespace {

constexpr char PendingHeader[] = "KeldraWatchdogPending 1\n";
// The longest task file, folder or name noted.
constexpr qsizetype MaxPartBytes = 65536;
constexpr char SinceTag[] = "since ";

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

// The record of the time Since to look from.
QByteArray SinceRecordOf(std::int64_t Since)
{
  return TRecordFile::Framed(SinceTag + QByteArray::number(qint64(Since)));
}

} // namespace

TPendingJournal::TPendingJournal()
    : FFile(QByteArray(PendingHeader, sizeof PendingHeader - 1), 5, 3 * MaxPartBytes + 2)
{
}

int TPendingJournal::Open(const QString& FileName, std::vector<TEntry>& Found,
                          std::optional<std::int64_t>& Since)
{
  bool Broken = false;
  FSinceBytes = 0;
  Since.reset();
  const auto Take = [&Found, &Since](const char* Payload, qsizetype Size) {
    const QByteArray Bytes(Payload, Size);
    if (Found.empty() && !Since && Bytes.startsWith(SinceTag)) {
      bool Number = false;
      Since = Bytes.mid(qsizetype(sizeof SinceTag - 1)).toLongLong(&Number);
      if (!Number)
        Since.reset();
      return Number;
    }
    const QList<QByteArray> Parts = Bytes.split('\0');
    if (Parts.size() != 3 || Parts[0].isEmpty() || Parts[1].isEmpty() || Parts[2].isEmpty())
      return false;
    Found.push_back({DecodeFileName(Parts[0]), DecodeFileName(Parts[1]), DecodeFileName(Parts[2])});
    return true;
  };
  if (const int Error = FFile.Open(FileName, MaxFileBytes, Take, Broken))
    return Error;
  if (Since)
    FSinceBytes = SinceRecordOf(*Since).size();
  // What the file holds beyond its whole records goes; the files it told
  // stay in it until the settings file holds them.
  if (!Broken)
    return 0;
  QByteArray Records = Since ? SinceRecordOf(*Since) : QByteArray();
  for (const TEntry& Entry : Found)
    Records += PendingRecordOf(Entry.Task, Entry.Folder, Entry.Name);
  return FFile.Rewrite(Records);
}

void TPendingJournal::SetSince(std::int64_t Since, const std::vector<TEntry>& Pending)
{
  if (!FFile.IsOpen())
    return;
  QByteArray Records = SinceRecordOf(Since);
  const qsizetype SinceBytes = Records.size();
  for (const TEntry& Entry : Pending)
    Records += PendingRecordOf(Entry.Task, Entry.Folder, Entry.Name);
  // Where it cannot be written, the time noted before (an earlier one)
  // stays.
  if (FFile.Rewrite(Records) == 0)
    FSinceBytes = SinceBytes;
}

void TPendingJournal::Note(const QString& Task, const QString& Folder, const QString& Name)
{
  if (const QByteArray Record = PendingRecordOf(Task, Folder, Name); !Record.isEmpty())
    (void)FFile.Append(Record);
}

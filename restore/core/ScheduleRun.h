#pragma once

#include "restore/core/RestoreCandidates.h"
#include "restore/core/RunContext.h"

#include <QString>

#include <cstdint>

class TDestinationTree;
struct TFileCopyInfo;

// The run of a schedule (rkSchedule): the newest version of each file over
// the set folders of the source, as of the restore date.
class TScheduleRun
{
public:
  explicit TScheduleRun(TRunContext& Run);

  void RestoreFromSchedule();

private:
  void ScanSetFolder(const QString& Base, const QString& Sub, TScheduleCandidates& Candidates);
  bool SearchSchedule(TScheduleCandidates& Candidates);
  // Reads the container header of the backup file Path: Kind, Name and Size
  // as it unpacks; NotPacked for another program's .gz, restored as it is.
  // Empty, or the start of the error line.
  QString ReadScheduleHeader(const QString& Path, TFileCopyInfo& Kind, QString& Name, std::int64_t& Size,
                             bool& NotPacked);
  // Restores Entry, the file Index of Count; false when the password
  // question was cancelled, which ends the run.
  bool RestoreScheduleFile(TDestinationTree& Tree, const TCandidateList::TEntry& Entry, int Index, int Count);

  TRunContext& FRun;
};

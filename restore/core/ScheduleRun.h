#pragma once

#include "restore/core/RestoreCandidates.h"
#include "restore/core/RunContext.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <vector>

class TDestinationTree;
class TStoredNamesApart;

// The run of a schedule (rkSchedule): the newest version of each file over
// the set folders of the source, as of the restore date.
class TScheduleRun
{
public:
  explicit TScheduleRun(TRunContext& Run);

  void RestoreFromSchedule();

private:
  // A candidate as it restores, by its container's header.
  struct TLookedAt
  {
    TFileCopyInfo Kind;
    QString Name;           // the relative name it restores to
    std::int64_t Size = 0;  // the bytes it restores
    bool NotPacked = false; // another program's .gz, restored as it is
    QString HeaderError;    // the start of the error line; empty where the header was read
  };
  // The names the candidates of a run restore to, by index: a container not
  // looked at under its name without its extension (no other candidate may
  // take that name nor its own), one whose header cannot be read under none;
  // and the candidates looked at to know them, which are not read again.
  struct TLanding
  {
    std::vector<QString> Names;
    QHash<int, TLookedAt> Looked;
  };

  // Offers the files of the folder Sub of Base and of the folders below it
  // to Candidates, Line (the set folder's) in the status with the count
  // found.
  void ScanSetFolder(const QString& Line, const QString& Base, const QString& Sub,
                     TScheduleCandidates& Candidates);
  bool SearchSchedule(TScheduleCandidates& Candidates);
  // Reads the container header of Entry's backup file where its kind asks
  // for it.
  TLookedAt LookAt(const TCandidateList::TEntry& Entry);
  // The names the candidates of List restore to. A container is looked at
  // only where that may tell it apart from another candidate or pair it with
  // one: where its header may give a name back (MayBeGivenName), or where
  // another candidate may restore to its name with or without its extension.
  TLanding LandingOf(const TCandidateList& List);
  // Restores Entry, the file Index of Count, as looked at (File), beneath
  // Tree under the name Names stores it under; false when the password
  // question was cancelled, which ends the run.
  bool RestoreScheduleFile(TDestinationTree& Tree, TStoredNamesApart& Names,
                           const TCandidateList::TEntry& Entry, const TLookedAt& File, int Index, int Count);

  TRunContext& FRun;
};

#pragma once

#include "common/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <sys/types.h>

struct stat;
class TRunSources;

// Whether a writer may replace Found, the file that stands at its entry's
// name when it puts its file in place, where that is not the file it found
// when it started (or the name was free then): the caller's overwrite rule
// asked again, for that very file.
using TReplaceJudge = std::function<bool(const struct stat& Found)>;

// Where a writer puts one file: an open folder and the name of an entry in
// it. A TDestinationTree folder makes them (TDestFolder::Entry), so that a
// file is opened, given its times and renamed into place through the
// folder's descriptor (openat, futimens, renameat) and a folder on the way
// that is swapped for a link meanwhile cannot lead it elsewhere. An entry
// made from a path opens the path's folder, links followed as the user's own
// path, when the writer first needs it. Copies share the folder; it stays
// open while any of them lives.
class TDestEntry
{
public:
  TDestEntry() = default;
  // The file Path as the user names it; callers that name a destination by
  // its path hand that on as it stands.
  explicit TDestEntry(const QString& Path);
  // The entry Name of the open folder Folder, shown as Shown. What the
  // caller knows of the folder saves each file a step: Swept, its stale
  // temporary files were removed in this run (or it was made by it);
  // CloseSilent, TTempFile::CloseReportsNothing of it.
  TDestEntry(std::shared_ptr<const TUniqueFd> Folder, const QString& Name, const QString& Shown,
             bool Swept = false, bool CloseSilent = false);

  // The destination as messages and logs show it, and as the copy threads
  // report it to their callers.
  const QString& DisplayPath() const { return FShown; }
  bool IsEmpty() const { return FShown.isEmpty(); }
  // The entry's name in its folder, native.
  const QByteArray& Name() const { return FName; }
  // The folder's descriptor in Folder, opened now for an entry made from a
  // path. 0 or the errno (ENOENT for an empty entry or a missing folder).
  [[nodiscard]] int OpenFolder(int& Folder);
  // As given, or learnt by OpenFolder for an entry made from a path.
  bool FolderSwept() const { return FSwept; }
  bool CloseSilent() const { return FCloseSilent; }
  // The caller has just looked the entry up and found nothing there: the
  // writer makes the file without looking again. A file that comes
  // meanwhile is met when the new one takes its name, as ever.
  void SetFoundAbsent()
  {
    FAbsent = true;
    FFoundMode = 0;
  }
  bool FoundAbsent() const { return FAbsent; }
  // The caller has just looked the entry up and found Info there (without
  // following a link): the writer takes it for what stands at the name
  // without looking again.
  void SetFound(const struct stat& Info);
  bool FoundPresent() const { return FFoundMode != 0; }
  // With a judge the writer never replaces a file its caller did not judge:
  // a name free when it started is taken without replacing, and a file
  // that came meanwhile, or took the place of the one found, is replaced
  // only where Judge says so (TWriteFileStream::Commit). Without one the
  // writer replaces whatever stands there, as its Overwrite allows.
  void SetJudge(TReplaceJudge Judge) { FJudge = std::move(Judge); }
  const TReplaceJudge& Judge() const { return FJudge; }
  // The files the run reads (TDestinationTree::NeverOver), and the one this
  // writer copies from: the writer never replaces one of them.
  void SetSources(std::shared_ptr<const TRunSources> Sources) { FSources = std::move(Sources); }
  void SetOwnSource(dev_t Dev, ino_t Ino)
  {
    FOwnSourceDevice = Dev;
    FOwnSourceInode = Ino;
  }
  // Whether Found, a file at the entry's name, is one of them.
  [[nodiscard]] bool IsSource(const struct stat& Found) const;
  mode_t FoundMode() const { return FFoundMode; }
  dev_t FoundDevice() const { return FFoundDevice; }
  ino_t FoundInode() const { return FFoundInode; }

private:
  std::shared_ptr<const TUniqueFd> FFolder;
  QByteArray FFolderPath; // of an entry made from a path, until opened
  QByteArray FName;
  QString FShown;
  bool FSwept = false;
  bool FCloseSilent = false;
  bool FAbsent = false;
  mode_t FFoundMode = 0; // 0: nothing found
  dev_t FFoundDevice = 0;
  ino_t FFoundInode = 0;
  TReplaceJudge FJudge;
  std::shared_ptr<const TRunSources> FSources;
  dev_t FOwnSourceDevice = 0;
  ino_t FOwnSourceInode = 0; // 0: none
};

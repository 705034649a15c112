#pragma once

#include "common/FileUtils.h"
#include "restore/core/RestoreCandidates.h"

#include <QString>

#include <cstdint>
#include <vector>

// A backup folder tree listed once for a whole-directory run. The run counts
// the files of every folder before it restores any, so that its counter
// shows progress against the total and a stop counts the files not reached;
// it then restores them from the same listing rather than reading every
// folder again. Each folder keeps its files (name, last-write time, size) and
// its subfolders (with the times and attributes a restored folder is given)
// in the order the listing gave them, with what their headers told where the
// listing read them; the names of a folder's files (and the names their
// headers give back) lie one after another in one text, and go once its
// files are restored.
class TBackupListing
{
public:
  // A folder as its parent's listing found it.
  struct TFolder
  {
    QString Name; // beneath the parent; empty for the top
    std::uint32_t Attr = 0;
    TFileAttributeData FindData;
  };

  // The top folder is folder 0.
  TBackupListing();

  // Adds a subfolder of Parent; its index.
  int AddFolder(int Parent, TFolder Folder);
  // Look: what its header told (TFolderCandidates::Offer).
  void AddFile(int Folder, const QString& Name, const THeaderLook& Look, TFileTime Time, std::int64_t Size);

  const TFolder& Folder(int Index) const { return FFolders[std::size_t(Index)].Found; }
  const std::vector<int>& Subfolders(int Index) const { return FFolders[std::size_t(Index)].Subfolders; }
  // Offers the files of folder Index to Candidates, in the order listed.
  void OfferFiles(int Index, TFolderCandidates& Candidates) const;
  // Lets go of the files of folder Index.
  void ReleaseFiles(int Index);

private:
  struct TFile
  {
    qsizetype Offset; // of its name in the folder's Names, its given name after it
    qsizetype Length;
    qsizetype GivenLength;
    TFileTime Time;
    std::int64_t Size;
    THeaderKind Kind;
    bool Encrypted;
  };
  struct TEntry
  {
    TFolder Found;
    std::vector<int> Subfolders;
    QString Names;
    std::vector<TFile> Files;
  };

  std::vector<TEntry> FFolders;
};

/*
 * Keeps a folder tree in one vector indexed by folder number, folder 0 being the top that the
 * constructor makes. AddFolder appends a folder and links it under its parent. AddFile appends a
 * file's name and given name to its folder's Names text and records where they lie, OfferFiles
 * cuts them out again, and ReleaseFiles frees the capacity of both.
 */
#include "restore/core/BackupListing.h"

#include <utility>

TBackupListing::TBackupListing() : FFolders(1) {}

int TBackupListing::AddFolder(int Parent, TFolder Folder)
{
  const int Index = int(FFolders.size());
  FFolders.push_back({std::move(Folder), {}, {}, {}});
  FFolders[std::size_t(Parent)].Subfolders.push_back(Index);
  return Index;
}

void TBackupListing::AddFile(int Folder, const QString& Name, const THeaderLook& Look, TFileTime Time,
                             std::int64_t Size)
{
  TEntry& Entry = FFolders[std::size_t(Folder)];
  // With Names "ab", Name "c.txt" and Given "x", the file gets offset 2 and lengths 5 and 1, and
  // Names becomes "abc.txtx".
  Entry.Files.push_back(
      {Entry.Names.size(), Name.size(), Look.Given.size(), Time, Size, Look.Kind, Look.Encrypted});
  Entry.Names += Name + Look.Given;
}

void TBackupListing::OfferFiles(int Index, TFolderCandidates& Candidates) const
{
  const TEntry& Entry = FFolders[std::size_t(Index)];
  for (const TFile& File : Entry.Files)
    Candidates.Offer(
        Entry.Names.mid(File.Offset, File.Length), File.Time, File.Size,
        {File.Kind, File.Encrypted, Entry.Names.mid(File.Offset + File.Length, File.GivenLength)});
}

void TBackupListing::ReleaseFiles(int Index)
{
  TEntry& Entry = FFolders[std::size_t(Index)];
  QString().swap(Entry.Names);
  std::vector<TFile>().swap(Entry.Files);
}

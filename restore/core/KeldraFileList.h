#pragma once

#include "common/BuConsts.h"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

// The entries of the zip mode: archives, folders, files, empty folders and
// error lines, in the order in which the archives' directories were read.
// Plain data; no file access.
//
// An archive may list millions of files, so a file of an archive added with
// AddZipEntry is kept as a small record: its archive (a table entry holding
// the archive's shared directory, whose names and headers stay alive with
// the list) and its index there, its type and its selection. Its texts,
// time and sizes are made from the directory when asked for; every other
// entry keeps a full record.

class TZipDirectory;
class TPkHeader;

// The local last-write time an entry of an archive is listed with: its exact
// time where the archive holds one, else its DOS time.
TDateTime ZipEntryDateTime(const TPkHeader& H);

// The kind of an entry. ftZipFile is never stored: a file of an archive is
// stored as ftFile with FromZip set.
enum TFileType : std::uint8_t
{
  ftRoot,
  ftZipName,
  ftDir,
  ftFile,
  ftZipFile,
  ftDirUp,
  ftEmpty,
  ftTarget,
  ftLink,
  ftSubRoot,
  ftError,
  ftNone
};

// True for ftFile and ftLink.
bool IsFileEntry(TFileType FileType);
// True for ftDir, and for ftEmpty with WithEmpty.
bool IsFolderEntry(TFileType FileType, bool WithEmpty);

struct TFileTransferInfo
{
  // The entry that stands for "no entry": ftNone, empty texts, the time of
  // its making, zeros.
  TFileTransferInfo();
  // AType ftZipFile is stored as ftFile with FromZip. FName is the last
  // component of ADest ('/' or '\' delimit).
  TFileTransferInfo(TFileType AType, const QString& ASource, const QString& ADest, TDateTime ATmSt, int AAttr,
                    int AIndex, std::int64_t AUSize, std::int64_t AFSize, bool AComp, bool AZip, bool AEnc,
                    bool ASel);

  TFileType FType = ftNone;
  bool IsSelected = false;
  bool Compressed = false;
  bool ZipCompressed = false;
  bool Encrypted = false;
  bool FromZip = false;
  QString FName;   // the last component of FDest
  QString FSource; // where the entry comes from (a file of an archive: the archive)
  QString FDest;   // the name or path it is restored under
  TDateTime FTimeStamp = 0;
  int DirIndex = 0; // its index in its archive's directory
  int FAttr = 0;
  std::int64_t USize = 0;
  std::int64_t FSize = 0;
};

// The list of entries: each a display name (or an error message) and its
// record. Reading never fails on a bad index: it gives the "no entry"
// record, ftNone or false; writing to a bad index does nothing.
class TFileTransferList
{
public:
  int Count() const { return int(FItems.size()); }
  void Clear();
  // Room for Count entries in all.
  void Reserve(int Count) { FItems.reserve(std::size_t(std::max(Count, 0))); }

  // The display name of entry Index; empty for a bad index.
  QString Strings(int Index) const;

  // Append an entry and answer its index. The short forms: size 0 and no
  // flags, or (the third) no ADest.
  int AddItem(const QString& AName, TFileType AType, const QString& ASource, const QString& ADest,
              TDateTime ATmSt, int AAttr, int AIndex, std::int64_t AUSize, std::int64_t AFSize, bool AComp,
              bool AZip, bool AEnc, bool ASel);
  int AddItem(const QString& AName, TFileType AType, const QString& ASource, const QString& ADest,
              TDateTime ATmSt, int AAttr);
  int AddItem(const QString& AName, TFileType AType, const QString& ASource, TDateTime ATmSt,
              std::int64_t AFSize, int AAttr);
  // Selected entries of size 0.
  int AddAndSelectItem(const QString& AName, TFileType AType, const QString& ASource, const QString& ADest,
                       TDateTime ATmSt, int AAttr, bool AComp = false);
  // An ftError entry showing AMsg.
  int AddError(const QString& AMsg);
  // A copy of Info under the display name AName.
  int AddCopy(const QString& AName, const TFileTransferInfo& Info);

  // Makes Directory, an archive's read directory, one the list's entries
  // may refer to, its entries placed below Folder (ConfineToFolder's
  // Folder); answers its number for AddZipEntry.
  int AddArchive(std::shared_ptr<const TZipDirectory> Directory, const QString& Folder);
  // A selected file of archive Archive: its entry Index, whose name
  // ConfineToFolder accepts. It reads as the full form with display name
  // and FName the last component of FDest, FSource the listed name, FDest
  // the confined name, DirIndex Index, FTimeStamp ZipEntryDateTime, FAttr,
  // USize, FSize (compressed), Compressed and Encrypted from its header.
  int AddZipEntry(int Archive, int Index);
  // A copy of entry Index of Other, in the form it has there.
  int AddCopyOf(const TFileTransferList& Other, int Index);

  // A later ATmSt replaces the entry's source, time, attributes, index,
  // sizes and flags; its name, destination, type, selection and FromZip stay.
  // An equal or earlier time changes nothing.
  void UpdateItem(int FIndex, const QString& ASource, TDateTime ATmSt, int AAttr, int AIndex,
                  std::int64_t AUSize, std::int64_t AFSize, bool AComp, bool AZip, bool AEnc);
  // The entry becomes an error line showing AMsg.
  void SetError(int FIndex, const QString& AMsg);
  void UpdateIndex(int FIndex, int AIndex);

  // The first entry whose FDest is FileName; -1 when none. Names are file
  // identities and compare case-sensitively.
  int IndexOfDestFile(const QString& FileName) const;
  // The same on FSource among the first MaxCount entries (all when negative).
  int IndexOfSourceFile(const QString& FileName, int MaxCount) const;

  // Oldest first; largest FSize first. Entries that compare equal keep
  // their order.
  void SortByDate();
  void SortBySize();

  void RemoveEntry(int Index);

  // The record of entry Index, made for the asking.
  TFileTransferInfo GetFileTransferInfo(int Index) const;
  // The directory that entry Index, a file of an archive (AddZipEntry), is
  // listed from; nullptr for any other entry.
  std::shared_ptr<const TZipDirectory> DirectoryOf(int Index) const;
  // Parts of it, without making the texts.
  TFileType GetFileType(int Index) const;
  void SetFileType(int Index, TFileType Type);
  bool GetSelected(int Index) const;
  void SetSelected(int Index, bool Selected);
  TDateTime GetTimeStamp(int Index) const;
  std::int64_t GetUSize(int Index) const;
  std::int64_t GetFSize(int Index) const;

private:
  struct TFull
  {
    QString Name;
    TFileTransferInfo Info;
  };
  struct TArchive
  {
    std::shared_ptr<const TZipDirectory> Directory;
    QString Folder;
  };
  // Archive 0: Ref is the index of a full record in FFull. Otherwise a file
  // of archive Archive - 1, Ref its index in the directory.
  struct TItem
  {
    std::uint32_t Ref = 0;
    std::uint32_t Archive = 0;
    TFileType Type = ftNone;
    bool Selected = false;
  };

  bool IsValid(int Index) const { return Index >= 0 && Index < Count(); }
  int Append(const QString& AName, const TFileTransferInfo& Info);
  const TPkHeader& HeaderOf(const TItem& Item) const;
  QString DestOf(const TItem& Item) const;
  // The full record of entry Index (valid), a file of an archive made one.
  TFileTransferInfo& Full(int Index);

  std::vector<TItem> FItems;
  std::vector<TFull> FFull;
  std::vector<TArchive> FArchives;
  TFileTransferInfo NoItem;
};

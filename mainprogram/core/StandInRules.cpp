/*
 * Rules for a backup run: which extensions stay uncompressed, when a file is copied by its size
 * and time, what a stored file is called, and which files and folders a task folder lets through.
 * TFolderFilters builds its extension list and its three text filters once from the folder's
 * settings; FilePasses and FolderIsLeftOut only query them.
 */
#include "mainprogram/core/StandInRules.h"

#include "common/PathUtils.h"
#include "engine/FileData.h"

#include <cstdlib>

namespace {

using namespace Qt::StringLiterals;

// File times count in units of 100 ns, so one second is 10^7 units.
constexpr std::int64_t FileTimeSecond = 10000000; // 100 ns units
constexpr std::int64_t OneHour = 3600 * FileTimeSecond;

} // namespace

QString DefaultNoCompressTypes()
{
  // The list is lowercase, separated by commas and without dots, which is the form ExtensionList
  // returns.
  return u"7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,otp,ots,"
         u"ott,"
         u"pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx"_s;
}

QStringList ExtensionList(const QString& Text)
{
  QStringList List;
  // A lone "#" stands for an empty list.
  if (Text.trimmed() == u"#")
    return List;
  for (QString Item : Text.split(u',')) {
    // For example "*.JPG" and ".Png" become "jpg" and "png"; items that end up empty are dropped.
    Item = Item.trimmed().toLower();
    if (Item.startsWith(u"*."))
      Item.remove(0, 2);
    else if (Item.startsWith(u'.'))
      Item.remove(0, 1);
    if (!Item.isEmpty())
      List << Item;
  }
  return List;
}

QString LowerExtension(const QString& Name)
{
  // A name without a dot has no extension; "a.tar.GZ" gives "gz", and ".profile" gives "profile".
  const qsizetype Dot = Name.lastIndexOf(u'.');
  return Dot < 0 ? QString() : Name.mid(Dot + 1).toLower();
}

bool NeedsCopy(bool DestExists, bool Sizes, std::int64_t SourceSize, std::int64_t DestSize,
               TFileTime SourceTime, TFileTime DestTime, int Timespan, bool IgnoreDst)
{
  if (!DestExists || (Sizes && SourceSize != DestSize))
    return true;
  // A negative Timespan counts as 0.
  const std::int64_t Span = std::int64_t(std::max(Timespan, 0)) * FileTimeSecond;
  const std::int64_t Apart = std::llabs(std::int64_t(SourceTime) - std::int64_t(DestTime));
  // With a Timespan of 2, times that are 1.5 s apart mean the file is not copied.
  if (Apart <= Span)
    return false;
  // With IgnoreDst, times one hour apart within the span count as equal: 3601 s with a span of 2
  // is not copied, 3605 s is.
  return !(IgnoreDst && std::llabs(Apart - OneHour) <= Span);
}

TStoreKind StoreKindOf(const QString& Name, bool Compress, bool AsZip, const QStringList& NoCompress)
{
  // NoCompress has to hold lowercase extensions without dots to match.
  if (!Compress || NoCompress.contains(LowerExtension(Name)))
    return skPlain;
  return AsZip ? skZip : skGzip;
}

QString StoredName(const QString& Name, TStoreKind Kind)
{
  switch (Kind) {
  case skGzip:
    return Name + u".gz"_s;
  case skZip:
    return Name + u".zip"_s;
  case skPlain:
    break;
  }
  return Name;
}

TFolderFilters::TFolderFilters(const TBackupTaskFolder& Folder, const QStringList& FolderMasks)
    : FIncludeExts(Folder.BackupMode == 0),
      FExts(ExtensionList(FIncludeExts ? Folder.Include : Folder.Exclude)), FIncludeDirs(Folder.IncludeDirs),
      FSubDirs(Folder.SubDirs), FFileFilter(std::make_unique<TTextFilter>(true, true)),
      FDirFilter(std::make_unique<TTextFilter>(false, true)),
      FMaskFilter(std::make_unique<TTextFilter>(false, true))
{
  FFileFilter->SetRegular(Folder.Regular);
  // FilterMode 1 includes and 2 excludes; any other value turns the filter off.
  FFileFilter->SetMode(Folder.FilterMode == 1 ? fmInclude : Folder.FilterMode == 2 ? fmExclude : fmOff);
  QString Filter = Folder.Filter;
  // An empty filter or "*.*" means every name.
  if (Filter.isEmpty() || Filter == u"*.*")
    Filter = FFileFilter->MatchAll();
  // A filter that cannot be parsed turns itself off instead of stopping the run.
  try {
    FFileFilter->SetFilter(Filter);
  } catch (const EFilterError&) {
    FFileFilter->SetMode(fmOff);
  }

  QString Dirs = Folder.DirFilter.trimmed();
  if (!Dirs.isEmpty()) {
    // A leading "#" makes the folder filter a regular expression, unless nothing follows it or a
    // second "#" does.
    if (Dirs.startsWith(u'#')) {
      Dirs.remove(0, 1);
      FDirFilter->SetRegular(!Dirs.isEmpty() && !Dirs.startsWith(u'#'));
    }
    // In plain masks the commas become the "|" between alternatives.
    if (!FDirFilter->Regular())
      Dirs.replace(u',', u'|');
    FDirFilter->SetMode(fmInclude);
    try {
      FDirFilter->SetFilter(Dirs);
    } catch (const EFilterError&) {
      FDirFilter->SetMode(fmOff);
    }
  }
  if (!FolderMasks.isEmpty()) {
    FMaskFilter->SetMode(fmInclude);
    try {
      FMaskFilter->SetFilter(FolderMasks.join(u'|'));
    } catch (const EFilterError&) {
      FMaskFilter->SetMode(fmOff);
    }
  }
}

TFolderFilters::~TFolderFilters() = default;

bool TFolderFilters::AnyPartMatches(const QString& RelFolder, const TTextFilter& Filter)
{
  // A filter that is off matches nothing.
  if (Filter.Mode() == fmOff)
    return false;
  // Each part of the path is tested on its own: "a/b" tests "a" and "b", and "" tests nothing.
  for (const QString& Part : RelFolder.split(u'/', Qt::SkipEmptyParts))
    if (Filter.MatchesFilter(Part))
      return true;
  return false;
}

bool TFolderFilters::SubDirListMatch(const QString& RelFolder) const
{
  for (const QString& Entry : FSubDirs) {
    QString Mask = Entry;
    Mask.replace(u'\\', u'/');
    // A "*" is appended to each entry, so an entry matches as a prefix mask.
    if (MatchesMask(RelFolder, Mask + u'*'))
      return true;
  }
  return false;
}

bool TFolderFilters::FilePasses(const QString& RelFolder, const QString& Name) const
{
  // In include mode an empty extension list lets no file pass.
  if (FExts.contains(LowerExtension(Name)) != FIncludeExts)
    return false;
  if (!FFileFilter->MatchesFilter(Name))
    return false;
  // With IncludeDirs the folder must match; without it, the folder must not match.
  if (!FSubDirs.isEmpty() && SubDirListMatch(RelFolder) != FIncludeDirs)
    return false;
  if (FDirFilter->Mode() != fmOff && AnyPartMatches(RelFolder, *FDirFilter) != FIncludeDirs)
    return false;
  // A mask match always leaves the file out.
  return !AnyPartMatches(RelFolder, *FMaskFilter);
}

bool TFolderFilters::FolderIsLeftOut(const QString& RelFolder) const
{
  if (AnyPartMatches(RelFolder, *FMaskFilter))
    return true;
  // In include mode no folder is left out here, and FilePasses decides each file.
  if (FIncludeDirs)
    return false;
  return (!FSubDirs.isEmpty() && SubDirListMatch(RelFolder)) || AnyPartMatches(RelFolder, *FDirFilter);
}

bool RestoresIntoSource(const QString& Source, const QString& Target)
{
  // A blank source never counts as lying in the target.
  return !Source.trimmed().isEmpty() && LiesInFolderOnDisk(Source, Target);
}

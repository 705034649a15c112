/*
 * Decides whether a changed file, named relative to the monitored folder, passes a monitor's
 * filters: the name is split into folder, name and type, and each filter test in turn can reject
 * it.
 */
#include "watchdog/core/ChangeRules.h"

#include "common/PathUtils.h"
#include "engine/TextFilter.h"
#include "watchdog/core/MonTask.h"

void SplitRelName(const QString& RelName, QString& Folder, QString& Name, QString& Ext)
{
  const qsizetype Slash = RelName.lastIndexOf(u'/');
  // Slash is -1 for a file at the top, so Folder becomes empty and Name the whole text; "a/b.txt"
  // gives "a/" and "b.txt".
  Folder = RelName.left(Slash + 1);
  Name = RelName.mid(Slash + 1);
  Ext = ExtensionOf(Name);
}

bool SubDirListMatch(const QString& RelPath, const TMatchList& List)
{
  TTextFilter Mask(false, true);
  Mask.SetMode(fmInclude);
  for (const QString& Entry : List.Items()) {
    try {
      Mask.SetFilter(Entry + u'*');
    } catch (const EFilterError&) {
      continue; // an entry that is no valid mask matches nothing
    }
    if (Mask.MatchesFilter(RelPath))
      return true;
  }
  return false;
}

bool FolderFilterMatch(const QString& RelPath, const TTextFilter& Filter)
{
  for (const QString& Part : RelPath.split(u'/', Qt::SkipEmptyParts))
    if (Filter.MatchesFilter(Part))
      return true;
  return false;
}

bool FilePassesFilters(const TMonFilter& Filter, const QString& RelName)
{
  QString Folder, Name, Ext;
  SplitRelName(RelName, Folder, Name, Ext);
  // Passes when being listed agrees with IncludeExts: an included type must be listed, an excluded
  // one must not.
  if (Filter.ExtList.Contains(Ext) != Filter.IncludeExts)
    return false;
  if (!Filter.FileFilter->MatchesFilter(Name))
    return false;
  if (!Filter.SubDirList.IsEmpty() && SubDirListMatch(Folder, Filter.SubDirList) != Filter.IncludeSubDirs)
    return false;
  if (Filter.SubDirFilter->Mode() != fmOff &&
      FolderFilterMatch(Folder, *Filter.SubDirFilter) != Filter.IncludeSubDirs)
    return false;
  return true;
}

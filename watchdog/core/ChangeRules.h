#pragma once

#include <QString>

class TMatchList;
class TTextFilter;
struct TMonFilter;

// Which changed files a monitor collects: the filters of its task's source
// folder applied to a name relative to the monitored folder ('/' between
// its parts).

// RelName cut into its folder part (with a trailing '/', empty for a file at
// the top), its name and its type (the extension without the dot).
void SplitRelName(const QString& RelName, QString& Folder, QString& Name, QString& Ext);

// True when the folder part RelPath matches, as a mask without regard to
// case, an entry of List followed by "*": an entry matches every folder path
// that begins with it, Sub also Subway/.
bool SubDirListMatch(const QString& RelPath, const TMatchList& List);

// True when one folder name of RelPath passes Filter.
bool FolderFilterMatch(const QString& RelPath, const TTextFilter& Filter);

// Whether the file RelName passes, tested in this order: the type list, the
// file-name filter, the sub-folder list (when not empty) and the folder
// filter (when on), the last two in the sense of IncludeSubDirs.
bool FilePassesFilters(const TMonFilter& Filter, const QString& RelName);

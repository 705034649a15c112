#pragma once

#include <QString>
#include <QStringList>

// Moving the content of a profile's folder into another folder so that
// nothing is lost on the way: on one file system the entries are renamed;
// across file systems they are copied, every file of the copy is checked
// against its original (size and SHA-256), and the originals are removed
// only when the caller says so, after it has pointed the profile at its new
// place. Until then Undo takes the new place back to where it was.
//
// Every step returns 0 or an errno; FailedPath() names the path it failed at.
// The steps are meant for a worker thread: they touch no widget.
class TMailFolderMove
{
public:
  TMailFolderMove(QString Source, QString Target);

  // Before anything is touched: Source and Target are existing folders,
  // Target does not lie inside Source (EINVAL), and Target holds no entry of
  // a name Source has (EEXIST: it would be replaced).
  int Check();
  // Puts every entry of Source into Target. On failure Target is as it was
  // and Source whole.
  int Transfer();
  // True when Transfer renamed (one file system); false when it copied.
  bool Renamed() const { return FRenamed; }
  // After Transfer: the entries go back to Source (renamed) or the copies
  // are removed (copied).
  int Undo();
  // After a copy: removes the originals, leaving Source an empty folder.
  // Nothing to do after a rename.
  int RemoveSource();

  const QString& FailedPath() const { return FFailedPath; }

private:
  int Fail(int Error, const QString& Path);
  int CopyAndVerify();

  QString FSource;
  QString FTarget;
  QStringList FEntries; // the names in Source, read by Check
  QStringList FMoved;   // the names put into Target so far
  bool FRenamed = false;
  QString FFailedPath;
};

// 0 when the regular files A and B hold the same bytes (their sizes and
// SHA-256 agree), EIO when they differ, else the errno of the read that failed.
int CompareFileContents(const QString& A, const QString& B);

#pragma once

// What the window tests of KeldraRestore share: the backup folders of the
// fixture script, trees compared file by file, the window started as the
// program starts it, and a watch that fails a test on every dialog it did
// not queue an answer for.

#include "restore/ui/RestoreMain.h"
#include "tests/support/DialogWatch.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <memory>

// Runs tests/fixtures/restore/make_backups.py into Folder.
bool MakeBackups(const QString& Folder);

// The files beneath Folder by their relative names: content and
// modification time in Unix seconds.
struct TFileState
{
  QByteArray Data;
  qint64 MTime = 0;
  bool operator==(const TFileState&) const = default;
};
QMap<QString, TFileState> FilesIn(const QString& Folder);
// Every entry beneath Folder, folders with a trailing '/', sorted.
QStringList EntriesIn(const QString& Folder);

// Text of a whole file, CR LF line ends cut into lines (the last, empty one
// dropped).
QStringList FileLines(const QString& FileName);

// The window as the program shows it, exposed.
std::unique_ptr<Restore::TMainForm> StartWindow(const QStringList& Arguments);

template <class T> T* Child(QWidget* Form, const char* Name)
{
  return Form->findChild<T*>(QString::fromLatin1(Name));
}

// Takes the file URLs the window hands to the desktop
// (QDesktopServices::setUrlHandler(u"file"_s, &Catcher, "Open")).
class TUrlCatcher : public QObject
{
  Q_OBJECT

public:
  QList<QUrl> Urls;

public Q_SLOTS:
  void Open(const QUrl& Url) { Urls << Url; }
};

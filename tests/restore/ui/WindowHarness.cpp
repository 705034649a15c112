/*
 * Helpers for the restore window tests. A Python fixture script fills a folder with backups. Two
 * walkers snapshot a tree, either as file contents with modification seconds or as a sorted list
 * of every entry, so a test can compare trees before and after a restore. A reader splits CR LF
 * text into lines. StartWindow builds the main form through the program's own rules and
 * preparation, then waits until it is exposed.
 */
#include "tests/restore/ui/WindowHarness.h"

#include "dialogs/TKeldraDialog.h"
#include "restore/ui/RestoreProgram.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using Restore::TMainForm;

bool MakeBackups(const QString& Folder)
{
  QProcess Python;
  Python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral(KELDRA_FIXTURES_DIR "/restore/make_backups.py"), Folder});
  // Waits at most 60 seconds. A timeout, a crash or a nonzero exit all count as failure, and the
  // script's standard error is printed as a warning so the test log shows why.
  if (!Python.waitForFinished(60000) || Python.exitStatus() != QProcess::NormalExit ||
      Python.exitCode() != 0) {
    qWarning("%s", Python.readAllStandardError().constData());
    return false;
  }
  return true;
}

QMap<QString, TFileState> FilesIn(const QString& Folder)
{
  QMap<QString, TFileState> Files;
  // Symlinks are skipped but hidden and system files are taken. Keys drop the folder and its
  // separator, so /t/a/b.txt under /t becomes "a/b.txt".
  QDirIterator It(Folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                  QDirIterator::Subdirectories);
  while (It.hasNext()) {
    const QString Path = It.next();
    QFile File(Path);
    // An unreadable file only warns and is still inserted, with the data readAll gives on an
    // unopened file.
    if (!File.open(QIODevice::ReadOnly))
      qWarning("cannot read %s", qPrintable(Path));
    Files.insert(Path.mid(Folder.size() + 1),
                 {File.readAll(), It.fileInfo().lastModified().toSecsSinceEpoch()});
  }
  return Files;
}

QStringList EntriesIn(const QString& Folder)
{
  QStringList Result;
  QDirIterator It(Folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (It.hasNext()) {
    const QString Path = It.next();
    // A symlink to a folder is listed as a plain entry, without the trailing '/'.
    const bool IsFolder = It.fileInfo().isDir() && !It.fileInfo().isSymLink();
    Result << Path.mid(Folder.size() + 1) + (IsFolder ? QStringLiteral("/") : QString());
  }
  Result.sort();
  return Result;
}

QStringList FileLines(const QString& FileName)
{
  QFile File(FileName);
  if (!File.open(QIODevice::ReadOnly))
    return {};
  // "a\r\nb\r\n" splits into a, b and an empty last piece, which is then dropped; an unreadable
  // file gives an empty list.
  QStringList Lines = QString::fromUtf8(File.readAll()).split(QStringLiteral("\r\n"));
  if (!Lines.isEmpty() && Lines.last().isEmpty())
    Lines.removeLast();
  return Lines;
}

std::unique_ptr<TMainForm> StartWindow(const QStringList& Arguments)
{
  std::unique_ptr<TMainForm> Form = StartRestoreProgram(PrepareProgram(RestoreProgramRules(), Arguments, false));
  // A window that is never exposed only warns, and the form is still returned so the test's own
  // checks decide.
  if (!QTest::qWaitForWindowExposed(Form.get()))
    qWarning("the window was not exposed");
  return Form;
}


#include "moc_WindowHarness.cpp"

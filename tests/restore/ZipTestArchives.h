#pragma once

// Archives the restore tests make with the archivers of the system, shared by
// the runner's tests and the window's: each returns false when a file could
// not be written or the archiver failed.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utime.h>

// Folder/Relative with Data and its modification time (Unix seconds); its
// folders are made.
inline bool PutArchiveSourceFile(const QString& Folder, const QString& Relative, const QByteArray& Data,
                                 std::int64_t MTime)
{
  const QString Path = Folder + u'/' + Relative;
  QFile File(Path);
  if (!QDir().mkpath(QFileInfo(Path).path()) || !File.open(QIODevice::WriteOnly) ||
      File.write(Data) != Data.size())
    return false;
  File.close();
  const utimbuf Times{time_t(MTime), time_t(MTime)};
  return utime(QFile::encodeName(Path).constData(), &Times) == 0;
}

// Program with Arguments run in Folder, to its end with exit code 0.
inline bool RunArchiver(const QString& Program, const QStringList& Arguments, const QString& Folder)
{
  QProcess Process;
  Process.setWorkingDirectory(Folder);
  Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  Process.setStandardOutputFile(QProcess::nullDevice());
  Process.start(Program, Arguments);
  return Process.waitForFinished(120000) && Process.exitStatus() == QProcess::NormalExit &&
         Process.exitCode() == 0;
}

// docs/a.txt ("alpha", at Time), docs/b.txt ("bravo", Time + 2) and
// img/c.png (3,000 bytes, Time + 4) written below Files and packed by 7z into
// Archive, enciphered with AES-256 and Password.
inline bool MakeAesTestArchive(const QString& Files, const QString& Archive, const QString& Password,
                               std::int64_t Time)
{
  return PutArchiveSourceFile(Files, QStringLiteral("docs/a.txt"), "alpha", Time) &&
         PutArchiveSourceFile(Files, QStringLiteral("docs/b.txt"), "bravo", Time + 2) &&
         PutArchiveSourceFile(Files, QStringLiteral("img/c.png"), QByteArray(3000, 'c'), Time + 4) &&
         RunArchiver(QStringLiteral("/usr/bin/7z"),
                     {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mem=AES256"),
                      QStringLiteral("-p") + Password, Archive, QStringLiteral("docs"), QStringLiteral("img")},
                     Files);
}

#pragma once

// What the tests of the stand-in main program share: the built program run
// as the suite runs it, with task files written by the suite's INI class,
// in a private configuration folder, over a small source tree.

#include "common/IniFileUtils.h"

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

// The built program.
extern const QString StandInProgram;

// Size bytes, the same for each Seed.
QByteArray RandomBytes(qsizetype Size, quint32 Seed);

// A task file as the suite writes it.
class TTaskFile
{
public:
  explicit TTaskFile(const QString& FileName) : FIni(TUnicodeIniFile::CreateForWrite(FileName, true)) {}
  TTaskFile& Set(const QString& Section, const QString& Key, const QString& Value)
  {
    FIni.WriteString(Section, Key, Value);
    return *this;
  }
  ~TTaskFile() { FIni.UpdateFile(); }

private:
  TUnicodeIniFile FIni;
};

class StandIn : public testing::Test
{
protected:
  // The tree a backup starts from (Expected, beside folders the task leaves
  // out, links and a named pipe); every time lies on an even second.
  void SetUp() override;

  QString Path(const QString& Relative) const { return Dir.filePath(Relative); }
  QString Source() const { return Path(QStringLiteral("src")); }
  QString Config() const { return Path(QStringLiteral("config")); }
  QString LogOf(const QString& TaskName) const
  {
    return Config() + QStringLiteral("/Keldra6/") + TaskName + QStringLiteral(".log");
  }
  // Where a backup to Destination keeps the source tree.
  static QString BackedUp(const QString& Destination, const QString& Folder) { return Destination + Folder; }

  void WriteBackupTask(const QString& FileName, const QString& Destination, const QString& Folder,
                       const std::function<void(TTaskFile&)>& Extra = {});

  // A restore task of the backup folder Source into DestDir, unpacking the
  // copies of the backup kind UnCompress (1 .gz, 3 .zip), its log by the
  // task's name.
  void WriteRestoreTask(const QString& FileName, const QString& Source, const QString& DestDir,
                        int UnCompress);

  QProcessEnvironment Environment() const;
  void Start(QProcess& Process, const QStringList& Arguments, const QProcessEnvironment& Env);
  int Run(const QStringList& Arguments, const QProcessEnvironment& Env);
  int Run(const QStringList& Arguments) { return Run(Arguments, Environment()); }

  QTemporaryDir Dir;
  QMap<QString, QByteArray> Expected;
};

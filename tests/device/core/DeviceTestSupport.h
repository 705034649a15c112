#pragma once

// Folder devices for the tests of the device program: a folder per device
// below a temporary folder, its subfolders the storages, and a device.ini for
// what a file system cannot show.

#include "common/PathUtils.h"
#include "device/core/DeviceUi.h"
#include "platform/device/TDeviceProvider.h"
#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

// The entries of the kinds Filters below Folder, at any depth, relative,
// sorted.
inline QStringList EntriesBelow(const QString& Folder, QDir::Filters Filters)
{
  QStringList Entries;
  QDirIterator It(Folder, Filters | QDir::Hidden, QDirIterator::Subdirectories);
  while (It.hasNext())
    Entries += QDir(Folder).relativeFilePath(It.next());
  Entries.sort();
  return Entries;
}

inline QStringList FilesBelow(const QString& Folder)
{
  return EntriesBelow(Folder, QDir::Files | QDir::System);
}

inline QStringList FoldersBelow(const QString& Folder)
{
  return EntriesBelow(Folder, QDir::Dirs | QDir::NoDotAndDotDot);
}

// Devices over USB as a test sees them: the names given, listed by a
// provider that counts its enumerations.
class TBusProvider : public TDeviceProvider
{
public:
  TBusProvider(QStringList Names, int& Enumerated) : FNames(std::move(Names)), FEnumerated(Enumerated) {}
  TDeviceError Enumerate(std::vector<TDeviceInfo>& Devices) override
  {
    ++FEnumerated;
    Devices.clear();
    for (const QString& Name : FNames)
      Devices.push_back({QStringLiteral("mtp.") + Name.toLower().remove(u' '), Name, {}, {}});
    return {};
  }
  TDeviceError Open(const QString&, std::unique_ptr<TDeviceConnection>&) override
  {
    return {ENODEV, QStringLiteral("LIBMTP_Open_Raw_Device_Uncached"), {}};
  }
  bool ListsOverBus() const override { return true; }

private:
  QStringList FNames;
  int& FEnumerated;
};

class TTestDevice
{
public:
  explicit TTestDevice(const QString& Folder = QStringLiteral("Phone")) : Root(FDir.filePath(Folder))
  {
    EXPECT_TRUE(QDir().mkpath(Root));
  }

  void Folder(const QString& Path) const { EXPECT_TRUE(QDir().mkpath(JoinPath(Root, Path))); }
  // A file with its modification time (UTC, ISO 8601).
  void File(const QString& Path, const QByteArray& Data, const char* Modified = "2024-03-10T08:00:00Z") const
  {
    Folder(ParentFolder(Path) == Path ? QString() : ParentFolder(Path));
    WriteFileBytes(JoinPath(Root, Path), Data);
    SetMTime(JoinPath(Root, Path),
             QDateTime::fromString(QString::fromLatin1(Modified), Qt::ISODate).toSecsSinceEpoch());
  }
  void Ini(const QByteArray& Text) const
  {
    WriteFileBytes(JoinPath(Root, QStringLiteral("device.ini")), Text);
  }

private:
  QTemporaryDir FDir;

public:
  const QString Root;
};

// Keeps every line; answers the question with Answer.
class TRecordingUi : public TDeviceUi
{
public:
  bool AskDeviceNotReady(const QString& Name) override
  {
    Asked += Name;
    return Answer ? Answer() : false;
  }
  void AddProgressLine(const QString& Line) override
  {
    Lines += Line;
    if (OnLine)
      OnLine(Line);
  }
  void ReplaceLastLine(const QString& Line) override
  {
    if (!Lines.isEmpty())
      Lines.back() = Line;
    ++Replaced;
  }
  void ShowLastDir(const QString& Text) override { LastDir = Text; }

  QStringList Lines;
  QStringList Asked;
  QString LastDir;
  int Replaced = 0;
  std::function<bool()> Answer;
  std::function<void(const QString&)> OnLine;
};

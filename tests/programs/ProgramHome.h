#pragma once

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

// A private home of a program started as a child: HOME and the XDG folders
// inside a temporary folder, the settings folder made.
struct THome
{
  THome()
  {
    for (const QString& Folder : {Config() + QStringLiteral("/Keldra6"), Runtime(), State()})
      EXPECT_TRUE(QDir().mkpath(Folder));
    EXPECT_EQ(::chmod(N(Runtime()).constData(), 0700), 0);
  }
  QString Path(const QString& Name) const { return Dir.filePath(Name); }
  QString Config() const { return Path(QStringLiteral("config")); }
  QString Settings() const { return Config() + QStringLiteral("/Keldra6"); }
  QString Runtime() const { return Path(QStringLiteral("runtime")); }
  QString State() const { return Path(QStringLiteral("state")); }

  // The environment of a child in this home, as a scheduled run gets it:
  // no display, no platform or dialog mode chosen.
  QProcessEnvironment Environment() const
  {
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KELDRA_NONINTERACTIVE",
                             "KELDRA_STANDIN_RECORD", "KELDRA_STANDIN_SLEEP_MS"})
      Environment.remove(QString::fromLatin1(Name));
    Environment.insert(QStringLiteral("HOME"), Dir.path());
    Environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Config());
    Environment.insert(QStringLiteral("XDG_DATA_HOME"), Path(QStringLiteral("data")));
    Environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime());
    Environment.insert(QStringLiteral("XDG_STATE_HOME"), State());
    return Environment;
  }

  QTemporaryDir Dir;
};

#include "tests/watchdog/core/WatchdogTestSupport.h"

#include "common/IniFileUtils.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

void WriteIni(const QString& FileName, const QList<TIniValue>& Values)
{
  try {
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FileName, true);
    for (const auto& [Section, Key, Value] : Values)
      Ini.WriteString(Section, Key, Value);
    Ini.UpdateFile();
  } catch (const EKeldraError& E) {
    ADD_FAILURE() << E.Message().toStdString();
  }
}

void WriteIni(const QString& FileName, std::initializer_list<TIniValue> Values)
{
  WriteIni(FileName, QList<TIniValue>(Values));
}

QList<TIniValue> TaskValues(const QString& Source, const QString& Dest,
                            std::initializer_list<TIniValue> Extra)
{
  QList<TIniValue> Values = {{u"Global"_s, u"Destination"_s, Dest}, {u"Global"_s, u"DestMode"_s, u"1"_s},
                             {u"Global"_s, u"Compress"_s, u"0"_s},  {u"Global"_s, u"DirCount"_s, u"1"_s},
                             {u"Dir000"_s, u"Source"_s, Source},    {u"Dir000"_s, u"BackupMode"_s, u"1"_s}};
  Values.append(QList<TIniValue>(Extra));
  return Values;
}

bool WaitUntil(const std::function<bool()>& Done)
{
  EnsureApp();
  QElapsedTimer Clock;
  Clock.start();
  while (!Done() && Clock.elapsed() < 20'000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return Done();
}

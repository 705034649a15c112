/*
 * Builds the names and texts of the systemd user units for scheduled tasks. A task's service and
 * timer names both come from UnitBase with the task id, and both unit texts open with the same
 * [Unit] header. Command words pass through UnitCommandWord, and the service texts come out empty
 * when the runner path is not absolute or cannot be written.
 */
#include "platform/tasksched/TaskUnits.h"

#include "common/InitProg.h"
#include "common/WinShell.h"

#include <QRandomGenerator>

namespace {

using namespace Qt::StringLiterals;

QString UnitBase(const QString& Id)
{
  return u"keldra-task-"_s + Id;
}

QString UnitHeader(const QString& Id)
{
  return u"[Unit]\nDescription=Keldra scheduled task "_s + Id + u"\n\n"_s;
}

} // namespace

QString TaskServiceUnit(const QString& Id)
{
  return UnitBase(Id) + u".service"_s;
}

QString TaskTimerUnit(const QString& Id)
{
  return UnitBase(Id) + u".timer"_s;
}

QString DemandRunUnit(const QString& Id)
{
  // The random part is one 32-bit value in hexadecimal, padded to eight digits, so every such name
  // has the same length.
  return u"keldra-run-"_s + Id + u'-' +
         QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, u'0') + u".service"_s;
}

QString UserUnitFolder()
{
  return AppDataFolder() + u"/systemd/user"_s;
}

QString DefaultTaskRunner()
{
  return ProgramPath + u"keldra-taskrun"_s;
}

QString UnitCommandWord(const QString& Word)
{
  QString Result = u"\""_s;
  for (const QChar Ch : Word) {
    if (Ch.category() == QChar::Other_Control)
      return QString();
    if (Ch == u'\\' || Ch == u'"')
      Result += u'\\';
    else if (Ch == u'%' || Ch == u'$')
      Result += Ch;
    Result += Ch;
  }
  return Result + u'"';
}

QString ServiceUnitText(const QString& Id, const QString& Runner)
{
  const QString Command = UnitCommandWord(Runner);
  if (!Runner.startsWith(u'/') || Command.isEmpty())
    return QString();
  return UnitHeader(Id) + u"[Service]\nType=oneshot\nExecStart="_s + Command + u" --task "_s + Id + u'\n';
}

QString TimerUnitText(const QString& Id, const QDateTime& Due, std::uint32_t RandomDelay)
{
  // Due is converted to UTC and the text is marked " UTC", so the timer fires at the same instant
  // whatever zone the user's manager runs in.
  return UnitHeader(Id) + u"[Timer]\nOnCalendar="_s + Due.toUTC().toString(u"yyyy-MM-dd HH:mm:ss"_s) +
         u" UTC\nAccuracySec=1s\nRandomizedDelaySec="_s + QString::number(RandomDelay) +
         u"\n\n[Install]\nWantedBy=timers.target\n"_s;
}

QString ResyncServiceUnit()
{
  return u"keldra-resync.service"_s;
}

QString ResyncTimerUnit()
{
  return u"keldra-resync.timer"_s;
}

QString ResyncServiceUnitText(const QString& Runner)
{
  const QString Command = UnitCommandWord(Runner);
  if (!Runner.startsWith(u'/') || Command.isEmpty())
    return QString();
  return u"[Unit]\nDescription=Keldra scheduled tasks: catching up after log-in and clock changes\n\n"
         u"[Service]\nType=oneshot\nExecStart="_s +
         Command + u" --resync\n\n[Install]\nWantedBy=default.target\n"_s;
}

QString ResyncTimerUnitText()
{
  return u"[Unit]\nDescription=Keldra scheduled tasks: clock and time zone changes\n\n"
         u"[Timer]\nOnClockChange=yes\nOnTimezoneChange=yes\n\n[Install]\nWantedBy=timers.target\n"_s;
}

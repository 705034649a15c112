/*
 * Maps the power options of the command line between their text and TPowerOption, writing each
 * option through the shared command-line helpers.
 */
#include "scheduling/OptionText.h"

#include "common/KeldraUtils.h"

using namespace Qt::StringLiterals;

QString OptionText(const QString& Name)
{
  return CmdLineText(CmdLineOption(Name));
}

QString OptionText(const QString& Name, const QString& Value)
{
  return CmdLineText(CmdLineOptionValue(Name, Value));
}

int IndexOfValue(const QStringList& Values, const QString& Value)
{
  // The comparison ignores case and the first match wins; the result is -1 when nothing matches.
  for (int I = 0; I < Values.size(); ++I)
    if (Values[I].compare(Value, Qt::CaseInsensitive) == 0)
      return I;
  return -1;
}

int SuspendValueAction(const QString& Value)
{
  const int Index = IndexOfValue({u"standby"_s, u"hibernate"_s}, Value);
  return Index < 0 ? -1 : Index == 0 ? poStandby : poHibernate;
}

int EndValueAction(const QString& Value)
{
  const int Index = IndexOfValue({u"logoff"_s, u"restart"_s, u"shutdown"_s, u"poweroff"_s}, Value);
  // Both "shutdown" and "poweroff" read as poShutdown, and PowerOptionText writes it back as
  // "shutdown".
  return Index < 0 ? -1 : Index == 0 ? poLogoff : Index == 1 ? poRestart : poShutdown;
}

QString PowerOptionText(TPowerOption Action)
{
  switch (Action) {
  case poStandby:
    return OptionText(u"suspend"_s, u"standby"_s);
  case poHibernate:
    return OptionText(u"suspend"_s, u"hibernate"_s);
  case poLogoff:
    return OptionText(u"end"_s, u"logoff"_s);
  case poShutdown:
    return OptionText(u"end"_s, u"shutdown"_s);
  case poRestart:
    return OptionText(u"end"_s, u"restart"_s);
  }
  // Reached for a value that no case names, giving an empty text.
  return QString();
}

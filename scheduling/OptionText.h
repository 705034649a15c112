#pragma once

#include <QString>
#include <QStringList>

// What the option strings of scheduled tasks and shortcuts have in common:
// options written with the suite's quoting, keyword values matched without
// regard to case, and the power actions that /suspend and /end name.

// " /name", the whole option in double quotes when it holds a blank.
QString OptionText(const QString& Name);
// " /name:value", likewise.
QString OptionText(const QString& Name, const QString& Value);

// The index of Value in Values without regard to case; -1 when absent.
int IndexOfValue(const QStringList& Values, const QString& Value);

// The power actions of /suspend and /end, in the order in which the choices
// of the program page and of the starter list them from standby on.
enum TPowerOption
{
  poStandby,
  poHibernate,
  poLogoff,
  poShutdown,
  poRestart
};

// The action a /suspend value names (standby, hibernate); -1 for another.
int SuspendValueAction(const QString& Value);

// The action an /end value names (logoff, restart, shutdown, and poweroff
// for shutdown); -1 for another.
int EndValueAction(const QString& Value);

// " /suspend:standby", " /suspend:hibernate", " /end:logoff",
// " /end:shutdown" or " /end:restart".
QString PowerOptionText(TPowerOption Action);

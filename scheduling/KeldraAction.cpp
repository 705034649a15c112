/*
 * Derives the names, titles, arguments and error texts of the suite's scheduled tasks from one
 * table indexed by TKeldraAction. Most lookups read a field of that table through Info, while the
 * predicates and NewTaskSetup switch on the action itself. NewTaskSetup builds a task's name and
 * arguments from the tag, paths made relative to the task folder, and the quoting of names that
 * hold blanks or commas.
 */
#include "scheduling/KeldraAction.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/Translate.h"

#include <cerrno>

namespace {

using namespace Qt::StringLiterals;

struct TActionInfo
{
  const char* Extension;
  const char* Tag;
  const char* Text;
  const char* Program;
};

// In the order of TKeldraAction.
constexpr TActionInfo Actions[] = {
    {".buj", "Backup", TextId("Backup"), "Keldra"},
    {".rsj", "Restore", TextId("Restore"), "Keldra"},
    {".cuj", "Cleanup", TextId("Cleanup"), "Keldra"},
    {"", "Schedule", TextId("Alternating schedule"), "KeldraPlaner"},
    {".vfj", "Verify", TextId("Verify"), "Keldra"},
    {"", "Starter", TextId("Start backups"), "KeldraStarter"},
    {".buj", "KeldraMail", TextId("Thunderbird mail backup"), "KeldraMail"},
};

const TActionInfo& Info(TKeldraAction Action)
{
  return Actions[Action];
}

// Blanks and commas would split a name in the arguments and in the tasks
// field, so such names are quoted.
QString QuoteItem(const QString& Item)
{
  return QuoteIfNeeded(Item, u" ,");
}

QString FileNameOf(const QString& Path)
{
  // section with -1 takes the text after the last slash, or the whole path when it has none.
  return Path.section(u'/', -1);
}

} // namespace

QString TaskFileExtension(TKeldraAction Action)
{
  return QString::fromLatin1(Info(Action).Extension);
}

QString TaskTag(TKeldraAction Action)
{
  return QString::fromLatin1(Info(Action).Tag);
}

QString TaskNamePrefix(TKeldraAction Action)
{
  return TaskTag(Action) + u'-';
}

QString ActionText(TKeldraAction Action)
{
  return UnitsText(Info(Action).Text);
}

QString TasksLabelText(TKeldraAction Action)
{
  switch (Action) {
  case paSchedule:
    return UnitsText("Name of alternating schedule:");
  case paStarter:
    return QString();
  case paKeldraMail:
    return UnitsText("Thunderbird mail profile:");
  default:
    return FormatSafe(UnitsText("Tasks (%s):"), {ActionText(Action)});
  }
}

QString ProgramNameOf(TKeldraAction Action)
{
  return QString::fromLatin1(Info(Action).Program);
}

bool HasProgramPage(TKeldraAction Action)
{
  return Action != paStarter && Action != paKeldraMail;
}

bool HasTaskFileButton(TKeldraAction Action)
{
  return Action != paSchedule && Action != paStarter && Action != paKeldraMail;
}

bool AsksTaskName(TKeldraAction Action)
{
  return Action != paStarter && Action != paSchedule;
}

bool HasErrorHandling(TKeldraAction Action)
{
  return Action == paBackup;
}

QString UserDataOf(TKeldraAction Action, const QString& Task)
{
  // These three append the name, so paSchedule with "Week" gives "Schedule-Week"; the others give
  // the tag alone, such as "Backup".
  if (Action == paSchedule || Action == paStarter || Action == paKeldraMail)
    return TaskTag(Action) + u'-' + Task;
  return TaskTag(Action);
}

TNewTaskSetup NewTaskSetup(TKeldraAction Action, const QString& Folder, const QString& Task,
                           const QString& Options)
{
  TNewTaskSetup Setup;
  switch (Action) {
  case paSchedule:
    Setup.Name = TaskNamePrefix(Action) + Task;
    Setup.Arguments = QuoteItem(Task) + u' ' + Options;
    break;
  case paStarter:
  case paKeldraMail:
    Setup.Name = TaskNamePrefix(Action) + Task;
    Setup.Arguments = Options;
    break;
  case paBackup: {
    QString Rest = Task;
    QStringList Items;
    QString First;
    // Each pass cuts the next comma-separated item off Rest, with double quotes keeping a comma
    // inside a name. Empty items, such as the one between two adjacent commas, are skipped.
    while (!Rest.isEmpty()) {
      const QString Item = CutQuotedToken(Rest, u',', u'"');
      if (Item.isEmpty())
        continue;
      if (First.isEmpty())
        First = Item;
      Items << QuoteItem(MakeRelativePath(Folder, Item));
    }
    // The name comes from the first non-empty item only: for "Daily.buj,Weekly.buj" it is built
    // from Daily.buj after StripExtension. With no item at all, the name is just "Backup-".
    Setup.Name = TaskNamePrefix(Action) + StripExtension(FileNameOf(First));
    Setup.Arguments = Items.join(u' ') + u' ' + Options;
    break;
  }
  default:
    // Restore, cleanup and verify take Task as one file, not split at commas, and quote it as a
    // whole.
    Setup.Name = TaskNamePrefix(Action) + StripExtension(FileNameOf(Task));
    Setup.Arguments = QuoteItem(MakeRelativePath(Folder, Task)) + u' ' + Options;
    break;
  }
  return Setup;
}

bool StartsLikeOption(const QString& Name)
{
  return Name.startsWith(u'/') || Name.startsWith(u'-');
}

QString OptionLikeNameText(const QString& Name)
{
  return FormatSafe(UnitsText("\"%s\" begins with \"/\" or \"-\" and would be read as an option!"), {Name});
}

QString InvalidNameCharsText()
{
  return u"* ? < > : \" / \\ |"_s;
}

QString InvalidNameText(const QString& Name)
{
  return FormatSafe(UnitsText("\"%s\" contains invalid characters (%s)!"), {Name, InvalidNameCharsText()});
}

QString TaskSchedulerErrorText(int Code)
{
  return FormatSafe(UnitsText("Error on connecting to Windows Task Scheduler:\r\n%s"),
                    {SystemErrorText(Code)});
}

bool IsRetryRegistrationError(int Code)
{
  return Code == EPERM || Code == EINVAL;
}

QString RegistrationErrorText(int Code, const QString& Message)
{
  return UnitsText("Could not create or modify scheduled task!") + u"\r\n"_s + SystemErrorText(Code) +
         u" - "_s + Message;
}

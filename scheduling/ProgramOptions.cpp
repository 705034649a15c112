/*
 * Translates between a task's command line and the values of the program page. ParseProgramOptions
 * splits the arguments with ActionArguments. It turns names into relative, quoted task items and
 * hands each option to ApplyOption, which sets a field or the action, or leaves the option to
 * UserOptions. ProgramArguments goes back the other way: it makes the task items absolute against
 * the folder, then appends BuildProgramOptions and the user options. CheckProgramTasks and
 * AddTaskFiles work on the same comma-separated tasks field, whose items keep QuoteItem's quoting
 * so that CutQuotedToken splits them back whole.
 */
#include "scheduling/ProgramOptions.h"

#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/Translate.h"
#include "platform/tasksched/TaskDefinition.h"
#include "scheduling/OptionText.h"

#include <QFileInfo>

namespace {

using namespace Qt::StringLiterals;

// The power actions follow standby in the order of the option strings.
static_assert(saHibernate - saStandby == poHibernate && saLogoff - saStandby == poLogoff &&
              saShutdown - saStandby == poShutdown && saRestart - saStandby == poRestart);

// The values of the keyed options, in the order of their choices.
const QStringList PromptValues = {u"wait"_s, u"delay"_s, u"quiet"_s, u"error"_s, u"silent"_s};

// The number CutIntToken reads from Value up to a blank, with Default for an unreadable value, as
// in the header's wait 5 and erractions 0.
int IntValue(QString Value, int Default)
{
  return int(CutIntToken(Value, u' ', Default));
}

// Quotes an item that holds a blank or a comma, so a comma inside a file name does not split the
// tasks field.
QString QuoteItem(const QString& Item)
{
  return QuoteIfNeeded(Item, u" ,");
}

// Applies one option (without its sign); false when no keyword takes it.
bool ApplyOption(const QString& Text, TKeldraAction& Action, TProgramOptions& O)
{
  // Keyed options come first. StripOptionName matches the keyword and leaves in Value what follows
  // it.
  QString Value = Text;
  if (StripOptionName(Value, u"end"_s)) {
    // EndValueAction's TPowerOption index plus saStandby is the matching subsequent action, as the
    // static_assert above requires; an unknown value keeps SubAction but still counts as handled.
    if (const int Power = EndValueAction(Value); Power >= 0)
      O.SubAction = saStandby + Power;
    return true;
  }
  if (StripOptionName(Value, u"suspend"_s)) {
    if (const int Power = SuspendValueAction(Value); Power >= 0)
      O.SubAction = saStandby + Power;
    return true;
  }
  if (StripOptionName(Value, u"erractions"_s)) {
    O.ActErr = IntValue(Value, 0);
    return true;
  }
  if (StripOptionName(Value, u"speed"_s)) {
    // Index 0 ("slow") gives ppLow and 1 ("fast") gives ppHigh; any other value leaves the
    // priority unchanged.
    const int Index = IndexOfValue({u"slow"_s, u"fast"_s}, Value);
    if (Index >= 0)
      O.Priority = Index == 0 ? ppLow : ppHigh;
    return true;
  }
  if (StripOptionName(Value, u"ini"_s)) {
    O.IniFile = Value;
    return true;
  }
  if (StripOptionName(Value, u"wait"_s)) {
    O.Wait = IntValue(Value, 5);
    return true;
  }
  if (StripOptionName(Value, u"logmode"_s)) {
    O.LogMode = IntValue(Value, 0);
    // A mode outside 0 to 3 falls back to 0, "As in task".
    if (O.LogMode < 0 || O.LogMode > 3)
      O.LogMode = 0;
    return true;
  }
  if (StripOptionName(Value, u"prompt"_s)) {
    // The position in PromptValues is the TStatusWindow value; for example "error" gives 3,
    // swWaitOnErrors.
    const int Index = IndexOfValue(PromptValues, Value);
    if (Index >= 0)
      O.StatusWindow = Index;
    return true;
  }

  // Options without values. Each entry sets a flag or the action, and the first entry whose name
  // matches wins. "sched" is accepted and changes nothing.
  struct TPlain
  {
    const char* Name;
    void (*Apply)(TKeldraAction&, TProgramOptions&);
  };
  static const TPlain Plain[] = {
      {"quiet", [](TKeldraAction&, TProgramOptions& P) { P.StatusWindow = swNotVisible; }},
      {"hide", [](TKeldraAction&, TProgramOptions& P) { P.Hide = true; }},
      {"parallel", [](TKeldraAction&, TProgramOptions& P) { P.Parallel = true; }},
      {"force", [](TKeldraAction& A, TProgramOptions&) { A = paBackup; }},
      {"clean", [](TKeldraAction& A, TProgramOptions&) { A = paCleanup; }},
      {"restore", [](TKeldraAction& A, TProgramOptions&) { A = paRestore; }},
      {"verify", [](TKeldraAction& A, TProgramOptions&) { A = paVerify; }},
      {"mode", [](TKeldraAction& A, TProgramOptions&) { A = paSchedule; }},
      {"sched", [](TKeldraAction&, TProgramOptions&) {}},
  };
  for (const TPlain& Each : Plain)
    if (MatchesOptionName(Text, QString::fromLatin1(Each.Name))) {
      Each.Apply(Action, O);
      return true;
    }
  // The program a task was made by; written anew from the action.
  Value = Text;
  // /startapp is accepted and dropped, because BuildProgramOptions writes /startapp:scheduler
  // again for a backup action.
  return StripOptionName(Value, u"startapp"_s);
}

} // namespace

bool UsesWaitTime(int StatusWindow)
{
  return StatusWindow == swCloseAuto || StatusWindow == swWaitOnErrors;
}

QString BuildProgramOptions(const TProgramOptions& O, TKeldraAction Action, bool WithIni)
{
  QString Text;
  // Every piece begins with its own blank, so the options join without separators.
  switch (Action) {
  case paRestore:
    Text = OptionText(u"restore"_s);
    break;
  case paCleanup:
    Text = OptionText(u"clean"_s);
    break;
  case paVerify:
    Text = OptionText(u"verify"_s);
    break;
  case paSchedule:
  case paStarter:
    // A single blank stands in for the leading separator that the other actions get from
    // OptionText.
    Text = u" "_s;
    break;
  default:
    // Every other action runs a backup started by the scheduler.
    Text = OptionText(u"force"_s) + OptionText(u"startapp"_s, u"scheduler"_s);
    break;
  }
  if (O.Hide)
    Text += OptionText(u"hide"_s);
  if (O.Parallel)
    Text += OptionText(u"parallel"_s);
  // /prompt is written only for a status window inside PromptValues, using the same index the
  // parser reads.
  if (O.StatusWindow >= 0 && O.StatusWindow < PromptValues.size())
    Text += OptionText(u"prompt"_s, PromptValues[O.StatusWindow]);
  if (UsesWaitTime(O.StatusWindow))
    Text += OptionText(u"wait"_s, QString::number(O.Wait));
  if (O.ActErr > 0)
    Text += OptionText(u"erractions"_s, QString::number(O.ActErr));
  if (O.Priority == ppLow)
    Text += OptionText(u"speed"_s, u"slow"_s);
  else if (O.Priority == ppHigh)
    Text += OptionText(u"speed"_s, u"fast"_s);
  if (WithIni && !O.IniFile.isEmpty())
    Text += OptionText(u"ini"_s, O.IniFile);
  if (O.LogMode > 0)
    Text += OptionText(u"logmode"_s, QString::number(O.LogMode));
  // saNone writes nothing; saStandby to saRestart become TPowerOption by subtracting saStandby.
  if (O.SubAction >= saStandby && O.SubAction <= saRestart)
    Text += PowerOptionText(TPowerOption(O.SubAction - saStandby));
  return Text;
}

void ParseProgramOptions(const QString& Arguments, const QString& Folder, TKeldraAction& Action,
                         TProgramOptions& O)
{
  QStringList Tasks;
  QString User;
  for (const QString& Token : ActionArguments(Arguments)) {
    QString Text;
    // A lone "/" names the root folder to the classifier, but on a task's
    // command line it stands for the empty option.
    if (Token == u"/"_s)
      Text.clear();
    else if (!SplitOptionArgument(Token, Text)) {
      // A token that SplitOptionArgument does not take as an option is a task file, made relative
      // to Folder for the comma list.
      Tasks << QuoteItem(MakeRelativePath(Folder, Token));
      continue;
    }
    if (!ApplyOption(Text, Action, O))
      User += u' ' + QuoteIfNeeded(u'/' + Text, u" ");
  }
  O.Tasks = Tasks.join(u',');
  // trimmed drops the blank that leads every kept option.
  O.UserOptions = User.trimmed();
}

QString ProgramArguments(const TProgramOptions& O, TKeldraAction Action, const QString& Folder)
{
  QString Text;
  QString Rest = O.Tasks;
  // A schedule writes only the first item of the tasks field.
  if (Action == paSchedule) {
    // The name is read with its quotes, so a name holding a comma stays whole.
    Text = QuoteItem(CutQuotedToken(Rest, u',', u'"'));
  } else {
    // Empty items, such as the one between ",,", are skipped; each path is followed by a blank.
    while (!Rest.isEmpty()) {
      const QString Item = CutQuotedToken(Rest, u',', u'"');
      if (!Item.isEmpty())
        Text += QuoteItem(MakeAbsolutePath(Folder, Item)) + u' ';
    }
  }
  Text += BuildProgramOptions(O, Action, true);
  if (!O.UserOptions.isEmpty())
    Text += u' ' + O.UserOptions;
  return Text;
}

QString CheckProgramTasks(const QString& Tasks, TKeldraAction Action, const QString& Folder)
{
  if (Tasks.trimmed().isEmpty())
    return UnitsText("No tasks specified!");
  // Schedule names and mail actions have no task files to look for.
  if (Action == paSchedule || Action == paKeldraMail)
    return QString();
  QString Rest = Tasks;
  while (!Rest.isEmpty()) {
    const QString Item = CutQuotedToken(Rest, u',', u'"');
    if (Item.isEmpty())
      continue;
    // Each item is completed with Folder and the action's extension, and the first one missing
    // ends the check with its full name.
    const QString Name = CompleteFileName(Folder, Item, TaskFileExtension(Action));
    if (!QFileInfo(Name).isFile())
      return UnitsText("File not found:") + u"\r\n"_s + Name;
  }
  return QString();
}

QString TaskFileFilter(TKeldraAction Action)
{
  const char* Kind = Action == paRestore   ? TextId("Restore tasks")
                     : Action == paCleanup ? TextId("Cleanup tasks")
                     : Action == paVerify  ? TextId("Verify tasks")
                                           : TextId("Backup tasks");
  // Builds the filter as the translated kind name, followed by the action's extension pattern in
  // parentheses.
  return UnitsText(Kind) + u" (*"_s + TaskFileExtension(Action) + u')';
}

QString AddTaskFiles(const QString& Tasks, const QStringList& Files, const QString& Folder)
{
  QString Text = Tasks;
  for (const QString& File : Files) {
    // A comma is written only between items, so an empty Tasks gets no leading comma.
    if (!Text.isEmpty())
      Text += u',';
    Text += QuoteItem(MakeRelativePath(Folder, File));
  }
  return Text;
}

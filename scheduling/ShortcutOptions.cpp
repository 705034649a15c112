/*
 * Reads and writes the option strings of two kinds of shortcut. Starter shortcuts name groups, a
 * follow-up action and a few flags; desktop shortcuts set a status window and an action, and carry
 * other options along unchanged. Both parsers split with ActionArguments, accept a slash or a dash
 * as the sign, match names with MatchesOptionName, and leave a value they do not know without
 * effect. Each builder writes its options through OptionText in a fixed order.
 */
#include "scheduling/ShortcutOptions.h"

#include "common/KeldraUtils.h"
#include "common/StringUtils.h"
#include "platform/tasksched/TaskDefinition.h"
#include "scheduling/OptionText.h"

namespace {

using namespace Qt::StringLiterals;

// The power actions follow standby in the order of the option strings.
static_assert(staHibernate - staStandby == poHibernate && staLogoff - staStandby == poLogoff &&
              staShutdown - staStandby == poShutdown && staRestart - staStandby == poRestart);

bool IsOptionToken(const QString& Token)
{
  return Token.startsWith(u'/') || Token.startsWith(u'-');
}

// An option without its sign split at its first ":".
struct TOption
{
  QString Name;
  QString Value;
};

// Drops the sign and splits at the first colon, so "/ini:C:\x" gives "ini" and "C:\x".
TOption SplitOption(const QString& Token)
{
  const QString Text = Token.mid(1);
  const qsizetype Colon = Text.indexOf(u':');
  return Colon < 0 ? TOption{Text, QString()} : TOption{Text.left(Colon), Text.mid(Colon + 1)};
}

// The desktop status values by position, starting with quiet, unlike the program page's
// PromptValues.
const QStringList DesktopPrompts = {u"quiet"_s, u"delay"_s, u"wait"_s, u"error"_s, u"silent"_s};

} // namespace

bool IsEndAction(int Action)
{
  return Action == staLogoff || Action == staShutdown || Action == staRestart;
}

TStarterOptions ParseStarterOptions(const QString& CmdLine, const QStringList& AllGroups, bool ShowLock)
{
  TStarterOptions O;
  // Groups are marked by position, case-insensitively, so the result follows AllGroups' order and
  // holds each group once, however often or in whatever order the command line names it.
  QList<bool> Chosen(AllGroups.size(), false);
  for (const QString& Token : ActionArguments(CmdLine)) {
    if (!IsOptionToken(Token)) {
      for (int I = 0; I < AllGroups.size(); ++I)
        if (AllGroups[I].compare(Token, Qt::CaseInsensitive) == 0)
          Chosen[I] = true;
      continue;
    }
    const TOption Opt = SplitOption(Token);
    bool Failed = false;
    QString Number = Opt.Value;
    if (MatchesOptionName(Opt.Name, u"prompt"_s)) {
      // /prompt takes no value here and replaces any earlier action.
      O.Action = staPrompt;
    } else if (MatchesOptionName(Opt.Name, u"suspend"_s)) {
      if (const int Power = SuspendValueAction(Opt.Value); Power >= 0)
        O.Action = staStandby + Power;
    } else if (MatchesOptionName(Opt.Name, u"end"_s)) {
      if (const int Power = EndValueAction(Opt.Value); Power >= 0)
        O.Action = staStandby + Power;
    } else if (MatchesOptionName(Opt.Name, u"erractions"_s)) {
      // An unreadable number leaves erractions at 0.
      O.ActErr = std::int32_t(CutIntTokenErr(Number, u' ', 0, Failed));
      if (Failed)
        O.ActErr = 0;
    } else if (MatchesOptionName(Opt.Name, u"term"_s)) {
      O.Term = true;
    } else if (MatchesOptionName(Opt.Name, u"lockscreen"_s)) {
      // /lockscreen counts only when ShowLock is set.
      O.LockScreen = ShowLock;
    } else if (MatchesOptionName(Opt.Name, u"ini"_s)) {
      O.IniPath = Opt.Value;
    } else if (MatchesOptionName(Opt.Name, u"logmode"_s)) {
      // A value that is no number counts as 1.
      O.WriteLog = CutIntTokenErr(Number, u' ', 1, Failed) != 0 || Failed;
    }
  }
  for (int I = 0; I < AllGroups.size(); ++I)
    if (Chosen[I])
      O.Groups << AllGroups[I];
  return O;
}

QString BuildStarterOptions(const TStarterOptions& O)
{
  QString Text;
  // Groups come first, each quoted when it holds a blank and followed by a blank.
  for (const QString& Group : O.Groups)
    Text += QuoteIfNeeded(Group, u" ") + u' ';
  // /force is written without OptionText's leading blank, so the text begins with a group or with
  // /force.
  Text += u"/force"_s;
  if (!O.IniPath.isEmpty())
    Text += OptionText(u"ini"_s, O.IniPath);
  if (O.WriteLog)
    Text += OptionText(u"logmode"_s, u"1"_s);
  if (O.LockScreen)
    Text += OptionText(u"lockscreen"_s);
  if (O.Action == staPrompt)
    Text += OptionText(u"prompt"_s);
  else if (O.Action >= staStandby && O.Action <= staRestart)
    Text += PowerOptionText(TPowerOption(O.Action - staStandby));
  // /term is written only with a log-off, shutdown or restart action.
  if (O.Term && IsEndAction(O.Action))
    Text += OptionText(u"term"_s);
  if (O.ActErr > 0)
    Text += OptionText(u"erractions"_s, QString::number(O.ActErr));
  return Text;
}

TDesktopOptions ParseDesktopOptions(const QString& Options)
{
  TDesktopOptions O;
  for (const QString& Token : ActionArguments(Options)) {
    if (!IsOptionToken(Token))
      continue;
    const TOption Opt = SplitOption(Token);
    if (MatchesOptionName(Opt.Name, u"end"_s)) {
      // Actions follows the value list by index, so "hybrid", at index 4, gives daHybridDown.
      static const int Actions[] = {daLogoff, daRestart, daShutdown, daLockDown, daHybridDown};
      const int Index =
          IndexOfValue({u"logoff"_s, u"restart"_s, u"shutdown"_s, u"lockdown"_s, u"hybrid"_s}, Opt.Value);
      if (Index >= 0)
        O.Action = Actions[Index];
    } else if (MatchesOptionName(Opt.Name, u"suspend"_s)) {
      if (const int Power = SuspendValueAction(Opt.Value); Power >= 0)
        O.Action = Power == poStandby ? daStandby : daHibernate;
    } else if (MatchesOptionName(Opt.Name, u"prompt"_s)) {
      const int Index = IndexOfValue(DesktopPrompts, Opt.Value);
      if (Index >= 0)
        O.Status = Index;
    } else if (MatchesOptionName(Opt.Name, u"hide"_s)) {
      O.NoSplash = true;
    } else {
      // Any other option is kept with its sign turned into a slash: "-x" becomes "/x".
      O.Kept << u'/' + Token.mid(1);
    }
  }
  return O;
}

QString BuildDesktopOptions(const TDesktopOptions& O)
{
  QString Text;
  if (O.Status >= 0 && O.Status < DesktopPrompts.size())
    Text += OptionText(u"prompt"_s, DesktopPrompts[O.Status]);
  if (O.Parallel)
    Text += OptionText(u"parallel"_s);
  if (O.NoSplash)
    Text += OptionText(u"hide"_s);
  // /noaction is written only when the options are neither changeable nor parallel.
  if (!O.Changeable && !O.Parallel)
    Text += OptionText(u"noaction"_s);
  // Rows are looked up by O.Action itself, so row 0 stands for no action and each row sits at its
  // action's value.
  static const char* const Actions[][2] = {
      {nullptr, nullptr}, {"suspend", "standby"}, {"suspend", "hibernate"}, {"end", "logoff"},
      {"end", "restart"}, {"end", "shutdown"},    {"end", "lockdown"},      {"end", "hybrid"}};
  if (O.Action > daNone && O.Action <= daHybridDown)
    Text += OptionText(QString::fromLatin1(Actions[O.Action][0]), QString::fromLatin1(Actions[O.Action][1]));
  if (O.ActErr > 0)
    Text += OptionText(u"erractions"_s, QString::number(O.ActErr));
  // A kept option that holds a blank is quoted again, so that it stays one
  // option ("/logdir:/tmp/My Logs").
  for (const QString& Kept : O.Kept)
    Text += CmdLineText({Kept});
  return Text;
}

QStringList OptionArguments(const QString& Options)
{
  return ActionArguments(Options);
}

// The name becomes the first argument, kept whole, ahead of the split options.
QStringList ShortcutArguments(const QString& Name, const QString& Options)
{
  return QStringList{Name} + ActionArguments(Options);
}

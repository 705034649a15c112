/*
 * Turns the argument list into a TMailCommandLine in one pass. An argument that
 * SplitOptionArgument does not take as an option is a profile name, and only the first one is
 * kept. Each option text is tried against the keywords in a fixed order, and the first match sets
 * its field. An option that matches nothing leaves every field at its default.
 */
#include "mailbackup/core/MailCommandLine.h"

#include "common/PathUtils.h"
#include "common/StringUtils.h"

#include <array>
#include <utility>

namespace {

using namespace Qt::StringLiterals;

// The index of the first of Words of which Value is a leading part; -1 when
// there is none. An empty value is a leading part of the first word.
template <size_t N> int MatchingWord(const QString& Value, const std::array<const char*, N>& Words)
{
  // The words are tried in their order, so when Value is a leading part of several, the earliest
  // one wins.
  for (size_t Index = 0; Index < N; ++Index)
    if (MatchesOptionName(Value, QString::fromLatin1(Words[Index])))
      return int(Index);
  return -1;
}

// The number up to the first blank; Default when that is no number.
int NumberUpToBlank(QString Value, int Default)
{
  bool Failed = false;
  const std::int64_t Number = CutIntTokenErr(Value, u' ', Default, Failed);
  // The number is read as 64 bits and range-checked, so a value too large for an int gives Default
  // instead of a cut-off number; for example "/wait:99999999999" leaves WaitDelay at 5.
  if (Failed || Number < INT32_MIN || Number > INT32_MAX)
    return Default;
  return int(Number);
}

} // namespace

TMailCommandLine ParseMailCommandLine(const QStringList& Arguments)
{
  static constexpr std::array<const char*, 4> PromptWords = {"wait", "quiet", "error", "silent"};
  // Maps the index of the matched word to the stored value: "/prompt:q" matches quiet at index 1
  // and stores 2. A word that matches none stores 1, a value no listed word gives.
  static constexpr std::array<int, 4> PromptIndexes = {0, 2, 3, 4};

  TMailCommandLine Result;
  bool HaveProfile = false;
  for (const QString& Argument : Arguments) {
    QString Option;
    if (!SplitOptionArgument(Argument, Option)) {
      // Later names are ignored even when they differ, so "a b" keeps "a".
      if (!HaveProfile) {
        Result.Profile = Argument;
        HaveProfile = true;
      }
      continue;
    }
    if (MatchesOptionName(Option, u"force"_s)) {
      Result.Force = true;
    } else if (StripOptionName(Option, u"ini"_s)) {
      Result.IniOption = Option;
    } else if (StripOptionName(Option, u"taskdir"_s)) {
      Result.TaskDirGiven = true;
      Result.TaskDir = Option;
    } else if (StripOptionName(Option, u"backupdir"_s)) {
      Result.BackupDir = Option;
    } else if (StripOptionName(Option, u"logmode"_s)) {
      // The default here is 0, not the struct's -1, so an unreadable /logmode value still
      // overrides the window's choice.
      Result.LogMode = NumberUpToBlank(Option, 0);
    } else if (StripOptionName(Option, u"logdir"_s)) {
      Result.LogDir = WithTrailingDelimiter(Option);
    } else if (MatchesOptionName(Option, u"dark"_s)) {
      Result.Dark = true;
    } else if (StripOptionName(Option, u"exclude"_s)) {
      Result.ExcludedDirs = Option;
    } else if (StripOptionName(Option, u"end"_s)) {
      EndOptionMode(Option, Result.LogOffMode);
    } else if (StripOptionName(Option, u"suspend"_s)) {
      SuspendOptionMode(Option, Result.SuspendMode);
    } else if (StripOptionName(Option, u"wait"_s)) {
      Result.WaitDelay = NumberUpToBlank(Option, 5);
    } else if (StripOptionName(Option, u"prompt"_s)) {
      const int Index = MatchingWord(Option, PromptWords);
      Result.StatusPrompt = Index >= 0 ? PromptIndexes[size_t(Index)] : 1;
    }
  }
  return Result;
}

bool IsRefusedProfileName(const QString& Name)
{
  // Only the first character and line breaks are checked; any other text is accepted.
  return Name.startsWith(u'/') || Name.startsWith(u'-') || Name.contains(u'\r') || Name.contains(u'\n');
}

/*
 * Checks the pure logic behind the directory watcher without opening an inotify descriptor: how a
 * raw event mask becomes a watch action under the chosen options, which flags a folder is
 * registered with, how the modify throttle limits one name to one report per interval, and how
 * error texts are worded. Every test is table-driven. It walks a case array and streams the row's
 * name into each failed expectation, so a failure points at its row. Throttle scripts measure
 * every step from one clock reading taken per script, so their times and deadlines are plain
 * millisecond offsets.
 */
#include "common/ExtSysUtils.h"
#include "platform/dirwatch/InotifyEvents.h"
#include "platform/dirwatch/ModifyThrottle.h"
#include "platform/dirwatch/TDirWatchThread.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Qt::StringLiterals;

// Folds a list of options into one bit set, e.g. Only({woSize, woLastWrite}) is
// WatchOptionBit(woSize) | WatchOptionBit(woLastWrite), and an empty list gives 0; being constexpr
// lets WatchdogOptions below be computed at compile time.
constexpr TWatchOptions Only(std::initializer_list<TWatchOption> Options)
{
  TWatchOptions Set = 0;
  for (const TWatchOption Option : Options)
    Set |= WatchOptionBit(Option);
  return Set;
}

// The options the watchdog watches its folders with.
constexpr TWatchOptions WatchdogOptions = Only({woFileName, woDirName, woSize, woLastWrite, woCreation});

// The rows show that IN_ISDIR moves the deciding option from woFileName to woDirName, that an
// unpaired IN_MOVED_FROM counts as a removal while an unpaired IN_MOVED_TO counts as a move in,
// and that events about the watch itself (overflow, IN_IGNORED, the watched folder deleted or
// moved, unmount) yield no action under any options.
TEST(InotifyEvents, RawEventsBecomeActionsAsTheOptionsAsk)
{
  const struct
  {
    const char* Name;
    std::uint32_t Mask;
    // True when the move's other half was matched, which turns it into one side of a rename
    // instead of a move across the tree's edge.
    bool Paired;
    TWatchOptions Options;
    // std::nullopt means the event must produce no report at all.
    std::optional<TWatchAction> Expected;
  } Cases[] = {
      {"file created", IN_CREATE, false, AllWatchOptions, waAdded},
      {"file created, folder names only", IN_CREATE, false, Only({woDirName}), std::nullopt},
      {"folder created", IN_CREATE | IN_ISDIR, false, Only({woDirName}), waAdded},
      {"folder created, file names only", IN_CREATE | IN_ISDIR, false, Only({woFileName}), std::nullopt},
      {"file deleted", IN_DELETE, false, AllWatchOptions, waRemoved},
      {"folder deleted", IN_DELETE | IN_ISDIR, false, Only({woDirName}), waRemoved},
      {"renamed, old half", IN_MOVED_FROM, true, AllWatchOptions, waRenamedOld},
      {"renamed, new half", IN_MOVED_TO, true, AllWatchOptions, waRenamedNew},
      {"moved out of the tree", IN_MOVED_FROM, false, AllWatchOptions, waRemoved},
      {"moved into the tree", IN_MOVED_TO, false, AllWatchOptions, waMovedIn},
      {"folder moved into the tree", IN_MOVED_TO | IN_ISDIR, false, Only({woDirName}), waMovedIn},
      {"renamed, size only", IN_MOVED_TO, true, Only({woSize}), std::nullopt},
      {"written, size", IN_MODIFY, false, Only({woSize}), waModified},
      {"written, last write", IN_MODIFY, false, Only({woLastWrite}), waModified},
      {"written, names and attributes", IN_MODIFY, false, Only({woFileName, woAttributes}), std::nullopt},
      {"closed after writing, size", IN_CLOSE_WRITE, false, Only({woSize}), waWritten},
      {"closed after writing, the watchdog's options", IN_CLOSE_WRITE, false, WatchdogOptions, waWritten},
      {"closed after writing, names and attributes", IN_CLOSE_WRITE, false, Only({woFileName, woAttributes}),
       std::nullopt},
      {"times or mode set, attributes", IN_ATTRIB, false, Only({woAttributes}), waModified},
      {"times or mode set, security", IN_ATTRIB, false, Only({woSecurity}), waModified},
      {"times or mode set, creation", IN_ATTRIB, false, Only({woCreation}), waModified},
      {"times or mode set, size only", IN_ATTRIB, false, Only({woSize}), std::nullopt},
      {"folder's mode set", IN_ATTRIB | IN_ISDIR, false, Only({woAttributes}), waModified},
      {"read, last access", IN_ACCESS, false, Only({woLastAccess}), waModified},
      {"read, the watchdog's options", IN_ACCESS, false, WatchdogOptions, std::nullopt},
      {"folder listed, last access", IN_ACCESS | IN_ISDIR, false, AllWatchOptions, std::nullopt},
      {"overflow", IN_Q_OVERFLOW, false, AllWatchOptions, std::nullopt},
      {"watch removed", IN_IGNORED, false, AllWatchOptions, std::nullopt},
      {"watched folder deleted", IN_DELETE_SELF, false, AllWatchOptions, std::nullopt},
      {"watched folder moved", IN_MOVE_SELF, false, AllWatchOptions, std::nullopt},
      {"file system unmounted", IN_UNMOUNT, false, AllWatchOptions, std::nullopt},
  };
  // Streaming the row's name labels which case failed, since all rows share one EXPECT.
  for (const auto& Case : Cases)
    EXPECT_EQ(WatchActionOf(Case.Mask, Case.Paired, Case.Options), Case.Expected) << Case.Name;
}

TEST(InotifyEvents, WatchMaskHoldsWhatTheOptionsNeedAndWhatKeepsTheWatch)
{
  // Bits every mask must carry whatever the options: the watched folder's own deletion and move,
  // registering only on a directory, not following a symlink, and no events for children already
  // unlinked.
  constexpr std::uint32_t Always =
      IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
  // The four events that make names appear and disappear; listed together so a row can demand or
  // forbid all of them at once.
  constexpr std::uint32_t Names = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
  const struct
  {
    const char* Name;
    TWatchOptions Options;
    bool SubTree;
    std::uint32_t Present;
    std::uint32_t Absent;
  } Cases[] = {
      {"nothing, one folder", 0, false, 0, Names | IN_MODIFY | IN_ATTRIB | IN_ACCESS},
      // Folders coming and going keep the tree's watches in order.
      {"nothing, sub-tree", 0, true, Names, IN_MODIFY | IN_ATTRIB | IN_ACCESS},
      {"file names", Only({woFileName}), false, Names, IN_MODIFY | IN_ATTRIB},
      {"size", Only({woSize}), false, IN_MODIFY | IN_CLOSE_WRITE, Names | IN_ATTRIB | IN_ACCESS},
      {"last write", Only({woLastWrite}), false, IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE, IN_ACCESS},
      {"last access", Only({woLastAccess}), false, IN_ACCESS | IN_ATTRIB, IN_MODIFY | IN_CLOSE_WRITE},
      // Reading a file to back it up must not count as its change.
      {"the watchdog's", WatchdogOptions, true, Names | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE,
       IN_ACCESS | IN_CLOSE_NOWRITE},
  };
  for (const auto& Case : Cases) {
    const std::uint32_t Mask = InotifyMaskOf(Case.Options, Case.SubTree);
    // Masking with Always | Present and comparing to the same value passes only when every one of
    // those bits is set, while still allowing extra bits the row does not mention.
    EXPECT_EQ(Mask & (Always | Case.Present), Always | Case.Present) << Case.Name;
    // Absent then forbids only the bits the row names, e.g. the "size" row may hold IN_MODIFY but
    // none of the name events.
    EXPECT_EQ(Mask & Case.Absent, 0u) << Case.Name;
  }
}

// One step of a throttle script: at Ms, do Op with Name and expect Result.
struct TThrottleStep
{
  int Ms;
  // Offer answers whether a modification is reported now, TakeHeld withdraws a held one, TakeDue
  // hands out names whose interval has ended, and NextDue gives the earliest such deadline.
  enum
  {
    Offer,
    TakeHeld,
    TakeDue,
    NextDue
  } Op;
  const char* Name; // for Offer and TakeHeld
  // Offer, TakeHeld: "1" or "0"; TakeDue: the names joined by ","; NextDue:
  // the due time in ms, or "-" for none.
  const char* Result;
};

// Runs one step at Start plus Step.Ms and turns its outcome into the string form used in Result,
// so every operation is compared the same way; a null Name becomes an empty QString.
std::string RunStep(TModifyThrottle& Throttle, const TModifyThrottle::TTime Start, const TThrottleStep& Step)
{
  const auto Now = Start + std::chrono::milliseconds(Step.Ms);
  const QString Name = QString::fromUtf8(Step.Name ? Step.Name : "");
  switch (Step.Op) {
  case TThrottleStep::Offer:
    return Throttle.Offer(Name, Now) ? "1" : "0";
  case TThrottleStep::TakeHeld:
    return Throttle.TakeHeld(Name) ? "1" : "0";
  case TThrottleStep::TakeDue: {
    QStringList Due;
    for (const QString& Item : Throttle.TakeDue(Now))
      Due << Item;
    return Due.join(u',').toStdString();
  }
  case TThrottleStep::NextDue: {
    const auto Due = Throttle.NextDue();
    // The deadline is turned back into milliseconds since Start, so a due time of Start + 100 ms
    // prints as "100".
    return Due ? std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(*Due - Start).count())
               : "-";
  }
  }
  // Only reached for an Op outside the four enumerators, which then yields an empty string.
  return {};
}

// The scripts imply a 100 ms interval: in the first, the offer at 0 is reported, the ones at 10
// and 50 are held and fall due at 100, so TakeDue at 99 is empty and at 100 gives "a". In the
// third, a held offer from 20 is dropped when an offer at 130 arrives after the interval ended, so
// TakeDue at 250 finds nothing.
TEST(ModifyThrottle, OneReportPerNameAndInterval)
{
  using S = TThrottleStep;
  const struct
  {
    const char* Name;
    std::vector<TThrottleStep> Steps;
  } Scripts[] = {
      {"a flood of one name is reported at once, then once per interval",
       {{0, S::Offer, "a", "1"},
        {10, S::Offer, "a", "0"},
        {50, S::Offer, "a", "0"},
        {50, S::NextDue, nullptr, "100"},
        {99, S::TakeDue, nullptr, ""},
        {100, S::TakeDue, nullptr, "a"},
        {150, S::Offer, "a", "0"},
        {200, S::TakeDue, nullptr, "a"},
        {400, S::TakeDue, nullptr, ""},
        {400, S::NextDue, nullptr, "-"},
        // Quiet for an interval: the next modification is news again.
        {400, S::Offer, "a", "1"}}},
      {"names are held apart and fall due in the order their intervals end",
       {{0, S::Offer, "a", "1"},
        {50, S::Offer, "b", "1"},
        {60, S::Offer, "b", "0"},
        {70, S::Offer, "a", "0"},
        {70, S::NextDue, nullptr, "100"},
        {149, S::TakeDue, nullptr, "a"},
        {150, S::TakeDue, nullptr, "b"}}},
      {"a modification after the interval without a poll is reported at once",
       {{0, S::Offer, "a", "1"},
        {20, S::Offer, "a", "0"},
        {130, S::Offer, "a", "1"},
        {250, S::TakeDue, nullptr, ""}}},
      {"a held modification taken back is not given out again",
       {{0, S::Offer, "a", "1"},
        {10, S::Offer, "a", "0"},
        {20, S::TakeHeld, "a", "1"},
        {20, S::TakeHeld, "a", "0"},
        {20, S::NextDue, nullptr, "-"},
        {100, S::TakeDue, nullptr, ""}}},
      {"nothing held, no deadline", {{0, S::Offer, "a", "1"}, {0, S::NextDue, nullptr, "-"}}},
  };
  for (const auto& Script : Scripts) {
    // A fresh throttle and a fresh Start per script keep one script's held names and deadlines out
    // of the next.
    TModifyThrottle Throttle;
    const auto Start = TModifyThrottle::TClock::now();
    for (std::size_t I = 0; I < Script.Steps.size(); ++I)
      EXPECT_EQ(RunStep(Throttle, Start, Script.Steps[I]), Script.Steps[I].Result)
          << Script.Name << ", step " << I + 1;
  }
}

// Each text must quote the folder and contain a hint: the two inotify sysctl limits for ENOSPC and
// EMFILE, and for EACCES the system's own message for that code.
TEST(DirWatchErrors, TextsNameTheFolderAndWhatToDo)
{
  const QString Folder = u"/home/u/Documents"_s;
  const struct
  {
    int Code;
    QString Wanted;
  } Cases[] = {
      {ENOSPC, u"fs.inotify.max_user_watches"_s},
      {EMFILE, u"fs.inotify.max_user_instances"_s},
      {ENOENT, u"no longer exists"_s},
      {ErrorNotifyEnumDir, u"scanned"_s},
      {EACCES, SystemErrorText(EACCES)},
  };
  for (const auto& Case : Cases) {
    const QString Text = DirWatchErrorText(Case.Code, Folder);
    EXPECT_TRUE(Text.contains(u"\"/home/u/Documents\""_s)) << Text.toStdString();
    EXPECT_TRUE(Text.contains(Case.Wanted)) << Text.toStdString();
  }
}

} // namespace

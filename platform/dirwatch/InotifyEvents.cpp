/*
 * Translates the watch options into an inotify mask and raw inotify events back into watch
 * actions, with no state of its own. Both directions use one table that maps each option to the
 * events that report it. InotifyMaskOf adds the table's events for the options asked to the bits
 * the watch needs for itself. WatchActionOf tests an event's bits in a fixed order (name events,
 * then close-write, then modify, attribute, access) and decides on the first that is set.
 */
#include "platform/dirwatch/InotifyEvents.h"

#include <sys/inotify.h>

namespace {

// With WatchSubTree these are always in the mask, even without woFileName or woDirName.
constexpr std::uint32_t NameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

// Each option and what inotify tells about it. inotify has one event for
// every change of an entry's metadata, so several options share IN_ATTRIB.
struct TOptionEvents
{
  TWatchOption Option;
  std::uint32_t Events;
};
constexpr TOptionEvents OptionEvents[] = {
    {woFileName, NameEvents},
    {woDirName, NameEvents},
    {woAttributes, IN_ATTRIB},
    {woSize, IN_MODIFY | IN_CLOSE_WRITE},
    {woLastWrite, IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE},
    {woLastAccess, IN_ACCESS | IN_ATTRIB},
    {woCreation, IN_ATTRIB},
    {woSecurity, IN_ATTRIB},
};

bool Has(TWatchOptions Options, TWatchOption Option)
{
  return Options & WatchOptionBit(Option);
}

// True when any option asked for shares a bit with Events; for example, woLastAccess alone accepts
// IN_ATTRIB.
bool AnyOf(TWatchOptions Options, std::uint32_t Events)
{
  for (const TOptionEvents& Entry : OptionEvents)
    if (Has(Options, Entry.Option) && (Entry.Events & Events))
      return true;
  return false;
}

} // namespace

std::uint32_t InotifyMaskOf(TWatchOptions Options, bool WatchSubTree)
{
  // IN_ONLYDIR makes adding the watch fail on anything but a folder.
  std::uint32_t Mask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
  if (WatchSubTree)
    Mask |= NameEvents;
  for (const TOptionEvents& Entry : OptionEvents)
    if (Has(Options, Entry.Option))
      Mask |= Entry.Events;
  return Mask;
}

std::optional<TWatchAction> WatchActionOf(std::uint32_t Mask, bool Paired, TWatchOptions Options)
{
  // A folder's name event depends on woDirName, a file's on woFileName, so IN_CREATE|IN_ISDIR
  // under woFileName alone gives nothing.
  const bool Named = Has(Options, (Mask & IN_ISDIR) ? woDirName : woFileName);
  if (Mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))
    return std::nullopt;
  if (Mask & IN_CREATE)
    return Named ? std::optional(waAdded) : std::nullopt;
  if (Mask & IN_DELETE)
    return Named ? std::optional(waRemoved) : std::nullopt;
  if (Mask & IN_MOVED_FROM)
    return Named ? std::optional(Paired ? waRenamedOld : waRemoved) : std::nullopt;
  if (Mask & IN_MOVED_TO)
    return Named ? std::optional(Paired ? waRenamedNew : waMovedIn) : std::nullopt;
  if (Mask & IN_CLOSE_WRITE)
    return AnyOf(Options, IN_CLOSE_WRITE) ? std::optional(waWritten) : std::nullopt;
  // Listing a folder (the watch's own scans among others) changes nothing.
  if ((Mask & IN_ACCESS) && (Mask & IN_ISDIR))
    return std::nullopt;
  // Only the first bit set decides. IN_MODIFY|IN_ATTRIB under woAttributes alone gives nothing,
  // because IN_MODIFY is tested first and no option asked for it.
  for (const std::uint32_t Event :
       {std::uint32_t(IN_MODIFY), std::uint32_t(IN_ATTRIB), std::uint32_t(IN_ACCESS)})
    if (Mask & Event)
      return AnyOf(Options, Event) ? std::optional(waModified) : std::nullopt;
  return std::nullopt;
}

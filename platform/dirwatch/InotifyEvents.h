#pragma once

#include "platform/dirwatch/TDirWatchThread.h"

#include <cstdint>
#include <optional>

// The translation between the watch options and inotify, free of any state.

// The inotify mask that every folder of a watch is added with. It always
// holds what keeps the watch itself in order: the watched folder's own
// deletion or move and, with WatchSubTree, the folder entries that come and
// go, whatever Options ask to be reported. It follows no link; the worker
// drops IN_DONT_FOLLOW for the watched folder itself, which may be a link.
std::uint32_t InotifyMaskOf(TWatchOptions Options, bool WatchSubTree);

// The action one raw event stands for under Options, or none when Options do
// not ask for it or the event is no change of an entry (overflow, a watch
// removed, the watched folder's own events). Paired tells a move whose
// other half lies inside the watched tree (a rename) from a move across its
// border. Only the first kind of change in Mask counts.
std::optional<TWatchAction> WatchActionOf(std::uint32_t Mask, bool Paired, TWatchOptions Options);

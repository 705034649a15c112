#pragma once

#include <cstddef>

// The descriptors of a device run: what the process may still open, shared
// out among the threads that read a device's folders ahead, the workers of
// a backup and the files they hold, so that a low limit (ulimit -n) gives a
// run fewer threads rather than files that cannot be opened.

// What the process may open (DescriptorLimit) less what it holds open now.
std::size_t FreeDescriptors();

// The threads that read a device's folders ahead with Free descriptors to
// spare under the process's Limit, at most Most, at least one: each holds a
// folder or two open, beside the folders the device keeps (a sixteenth of
// Limit).
int AheadReaders(std::size_t Free, std::size_t Limit, int Most);

// The workers of a backup with Free descriptors to spare under the process's
// Limit, at most Most: each worker holds its source, each file in hand its
// copy and its folder (TFileWorkPool keeps at least one file a worker and up
// to an eighth of Limit in hand), beside the few the run holds itself. 0
// where not even one worker has room.
int BackupWorkers(std::size_t Free, std::size_t Limit, int Most);

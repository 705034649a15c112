#pragma once

#include <cstdint>
#include <functional>

// The step of a long file operation that a progress report is about.
enum TFileAction : std::uint8_t
{
  acNone,
  acCopy,
  acCompress,
  acUnCompress,
  acEncrypt,
  acDecrypt,
  acVerify,
  acZipVerify,
  acAddVerify,
  acFtpWrite,
  acFtpRead,
  acScan,
  acZipCopy,
  acSegmentCopy,
  acPrepare
};

// Progress of a long file operation: the step, a byte count, and whether the
// operation runs with its speed limit.
using TFileProgressEvent = std::function<void(TFileAction Action, std::int64_t Count, bool SpeedLimit)>;

// Asked by a long operation between blocks; true asks it to stop.
using TStatusEvent = std::function<bool()>;

// The priority of a thread or a scheduled task. Workers below tpNormal lower
// their nice value; raising it needs privileges a desktop program lacks, so
// the higher ones run as tpNormal.
enum TThreadPriority
{
  tpIdle,
  tpLowest,
  tpLower,
  tpNormal,
  tpHigher,
  tpHighest,
  tpTimeCritical
};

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

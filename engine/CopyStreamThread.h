#pragma once

#include "common/ByteStreams.h"
#include "engine/WorkerThread.h"

#include <cstdint>
#include <memory>

// Copies ALength bytes from one open stream to another on a worker thread,
// in buffer pieces, reporting acCopy with the running count and the speed
// limit flag. The streams are borrowed: the creator keeps them untouched
// until Done and frees them after the thread. ErrorCode is coCopy or-ed
// with 4 (the source failed or held fewer bytes), 5 (a write failed), 7 (the
// disk is full) or 128 (cancelled); SysErrorMsg names a system error.
class TCopyStreamThread : public TWorkerThread
{
public:
  TCopyStreamThread(TByteSource& ASource, TByteSink& ADest, std::int64_t ALength, bool ASpeedLimit,
                    int ABufSize, TThreadPriority APriority = tpNormal);
  ~TCopyStreamThread() override;

protected:
  void Execute() override;
  void HandleException(const QString& Message) override;

private:
  [[nodiscard]] int CopyData();

  TByteSource& sSource;
  TByteSink& sDest;
  std::int64_t FLength;
  std::int64_t FTotal = 0;
  bool FSpeedLimit;
  std::int64_t FBufSize;
  std::unique_ptr<char[]> FBuffer;
};

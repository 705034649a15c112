#include "engine/CopyStreamThread.h"

#include "engine/FileErrors.h"

#include <algorithm>

TCopyStreamThread::TCopyStreamThread(TByteSource& ASource, TByteSink& ADest, std::int64_t ALength,
                                     bool ASpeedLimit, int ABufSize, TThreadPriority APriority)
    : TWorkerThread(APriority), sSource(ASource), sDest(ADest), FLength(ALength), FSpeedLimit(ASpeedLimit),
      FBufSize(std::max(ABufSize, 1)), FBuffer(std::make_unique_for_overwrite<char[]>(std::size_t(FBufSize)))
{
}

TCopyStreamThread::~TCopyStreamThread()
{
  StopWorker();
}

int TCopyStreamThread::CopyData()
{
  // A length of 0 runs one round that reads and writes nothing.
  do {
    const std::int64_t N = std::min(FBufSize, FLength);
    if (!FEvent.Wait())
      return UserBreakCode;
    const std::int64_t Got = ReadFully(sSource, FBuffer.get(), N);
    if (Got != N) {
      if (Got < 0)
        FSysErrMsg = SystemErrorMessage(sSource.Error());
      return CopyErrorCode(ckNone, ceReadFile);
    }
    FTotal += N;
    DoProgress(acCopy, FTotal, FSpeedLimit);
    if (N > 0 && !sDest.Write(FBuffer.get(), N)) {
      FSysErrMsg = SystemErrorMessage(sDest.Error());
      return CopyErrorCode(ckNone, WriteErrorNumber(sDest.Error()));
    }
    if (Cancelled())
      return UserBreakCode;
    FLength -= N;
  } while (FLength > 0);
  return 0;
}

void TCopyStreamThread::Execute()
{
  const int Result = CopyData();
  FBuffer.reset();
  // A paused thread does not finish; a cancelled gate lets it through, and
  // the code already says whether the work was cancelled.
  (void)FEvent.Wait();
  if (Result != 0)
    FError = WithOperation(coCopy, Result);
}

void TCopyStreamThread::HandleException(const QString& Message)
{
  FSysErrMsg = Message;
  FError = WithOperation(coCopy, CopyErrorCode(ckNone, ceWriteFile));
}

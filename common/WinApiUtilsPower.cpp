// The power requests of WinApiUtils.h, in a source of their own: a program
// that makes none (the main program) links no part of the power layer and
// so never loads the system bus's library.

#include "common/WinApiUtils.h"

#include "base/power/TPowerBackend.h"
#include "common/StopSignals.h"

#include <memory>

bool SuspendComputer(bool Hibernate, bool /*Force*/, bool /*DisableWakeEvents*/, QString* ErrorText)
{
  const std::unique_ptr<TPowerBackend> Backend = CreatePowerBackend();
  const TPowerResult Result = Hibernate ? Backend->Hibernate() : Backend->Suspend();
  if (ErrorText)
    *ErrorText = Result.ErrorText;
  return Result.Ok;
}

void StopPowerWithRun(TPowerBackend& Power, std::function<bool()> RunStopped)
{
  // A signal the event loop has read already is no longer in the pipe.
  Power.StopRequested = [RunStopped = std::move(RunStopped)] {
    return SessionEndSignal() != 0 || (RunStopped && RunStopped());
  };
  Power.StopDescriptor = SessionEndDescriptor();
}

bool ClearShutdownBlockReason()
{
  return CreatePowerBackend()->UnblockShutdown().Ok;
}

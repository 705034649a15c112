#include "engine/CopyWork.h"

#include "engine/FileErrors.h"

#include <utility>

TCopyWork::TCopyWork(TPauseGate& Gate, std::stop_token Stop, TFileProgressEvent Progress)
    : FGate(Gate), FStop(std::move(Stop)), FProgress(std::move(Progress))
{
}

bool TCopyWork::SetSysError(int Code)
{
  if (Code == 0)
    return false;
  SysError = Code;
  return true;
}

int TCopyWork::WriteFailure(const TByteSink& Dest)
{
  SetSysError(Dest.Error());
  return CopyErrorCode(ckError, WriteErrorNumber(Dest.Error()));
}

QString TCopyWork::Message() const
{
  return SysError != 0 ? SystemErrorMessage(SysError) : Text;
}

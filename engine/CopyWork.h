#pragma once

#include "common/ByteStreams.h"
#include "common/CBFunctions.h"
#include "common/PauseGate.h"

#include <QString>

#include <cstdint>
#include <stop_token>

// What every part of one copy thread's work shares, on its worker: the
// thread's pause gate, cancel and progress, the running CRC-32 and counts of
// the data, and what a failure leaves for SysErrorMsg (an errno, else a text
// of its own).
class TCopyWork
{
public:
  // Progress: the thread's DoProgress.
  TCopyWork(TPauseGate& Gate, std::stop_token Stop, TFileProgressEvent Progress);

  TCopyWork(const TCopyWork&) = delete;
  TCopyWork& operator=(const TCopyWork&) = delete;

  // Returns once the thread is not paused: false when it was cancelled.
  [[nodiscard]] bool Wait() { return FGate.Wait(); }
  bool Cancelled() const { return FStop.stop_requested(); }
  TPauseGate& Gate() { return FGate; }
  void Progress(TFileAction Action, std::int64_t Count, bool SpeedLimit) const
  {
    FProgress(Action, Count, SpeedLimit);
  }
  const TFileProgressEvent& ProgressEvent() const { return FProgress; }

  // Keeps a non-zero errno for SysErrorMsg; false for 0.
  bool SetSysError(int Code);
  // The failed write of Dest: 263 for a full disk, else 261; the errno kept.
  [[nodiscard]] int WriteFailure(const TByteSink& Dest);
  // What SysErrorMsg says of the failure: the kept errno's text, else Text
  // (empty where nothing failed).
  QString Message() const;

  std::uint32_t Crc = 0;   // of the plain data
  std::int64_t UTotal = 0; // plain bytes
  std::int64_t CTotal = 0; // bytes of the compressed (or copied) form
  int SysError = 0;        // the errno behind the failure; 0 for none
  QString Text;            // a failure that no errno tells, in its own words

private:
  TPauseGate& FGate;
  std::stop_token FStop;
  TFileProgressEvent FProgress;
};

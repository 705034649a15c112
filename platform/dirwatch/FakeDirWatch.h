#pragma once

#include "platform/dirwatch/TDirWatchThread.h"

#include <memory>
#include <optional>
#include <vector>

// The test backend: workers without a thread or a system watch. The test
// hands changes and errors to the newest running worker itself, which passes
// them to its sink exactly as a real worker would. Set it on a watch with
// TDirectoryWatch::SetBackend(Fake.Backend()); it must outlive the watches
// it serves.
class TFakeDirWatchBackend
{
public:
  TFakeDirWatchBackend();
  ~TFakeDirWatchBackend();

  TDirWatchBackend Backend();

  // The settings of every worker started, in order.
  const std::vector<TDirWatchSettings>& Started() const { return FStarted; }
  // Workers started and not yet stopped.
  int Running() const;

  // Hands Changes (or an error) to the newest running worker's sink; false
  // when no worker runs.
  bool Emit(std::vector<TDirChange> Changes);
  bool EmitError(int Code, const QString& Text, bool Fatal);

  // The next start fails with this error, as a folder that cannot be watched
  // does.
  void FailNextStart(int Code, const QString& Text) { FFailure = EDirWatchError(Text, Code); }

private:
  class TFakeThread;
  struct TShared;

  std::vector<TDirWatchSettings> FStarted;
  std::shared_ptr<TShared> FShared;
  std::optional<EDirWatchError> FFailure;
};

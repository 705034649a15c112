/*
 * Gives tests workers that are plain objects in a shared list. Backend() returns a factory that
 * records each start's settings and builds a TFakeThread. Emit and EmitError call the sink of the
 * newest worker in the list. A worker leaves the list on Stop or destruction.
 */
#include "platform/dirwatch/FakeDirWatch.h"

#include <algorithm>

// The running workers, newest last; a worker removes itself when it stops.
struct TFakeDirWatchBackend::TShared
{
  // The workers share ownership of this list, so a worker can still remove itself after the
  // backend has gone.
  std::vector<TFakeThread*> Running;
};

class TFakeDirWatchBackend::TFakeThread final : public TDirWatchThread
{
public:
  TFakeThread(std::shared_ptr<TShared> AShared, std::shared_ptr<TDirWatchSink> ASink)
      : FShared(std::move(AShared)), FSink(std::move(ASink))
  {
    FShared->Running.push_back(this);
  }
  ~TFakeThread() override { Stop(); }

  bool Stop() override
  {
    std::erase(FShared->Running, this);
    return true;
  }

  TDirWatchSink& Sink() { return *FSink; }

private:
  std::shared_ptr<TShared> FShared;
  std::shared_ptr<TDirWatchSink> FSink;
};

TFakeDirWatchBackend::TFakeDirWatchBackend() : FShared(std::make_shared<TShared>()) {}

TFakeDirWatchBackend::~TFakeDirWatchBackend() = default;

TDirWatchBackend TFakeDirWatchBackend::Backend()
{
  return [this](const TDirWatchSettings& Settings,
                std::shared_ptr<TDirWatchSink> Sink) -> std::unique_ptr<TDirWatchThread> {
    // The failure is cleared before it is thrown, so only one start fails. A failed start is not
    // added to Started.
    if (FFailure) {
      const EDirWatchError Failure = *FFailure;
      FFailure.reset();
      throw Failure;
    }
    FStarted.push_back(Settings);
    return std::make_unique<TFakeThread>(FShared, std::move(Sink));
  };
}

int TFakeDirWatchBackend::Running() const
{
  return int(FShared->Running.size());
}

bool TFakeDirWatchBackend::Emit(std::vector<TDirChange> Changes)
{
  if (FShared->Running.empty())
    return false;
  FShared->Running.back()->Sink().Changes(std::move(Changes));
  return true;
}

bool TFakeDirWatchBackend::EmitError(int Code, const QString& Text, bool Fatal)
{
  if (FShared->Running.empty())
    return false;
  FShared->Running.back()->Sink().Error(Code, Text, Fatal);
  return true;
}

#include "common/StopSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

void CatchSignals(std::initializer_list<int> Signals, void (*Handler)(int))
{
  struct sigaction Action = {};
  Action.sa_handler = Handler;
  sigemptyset(&Action.sa_mask);
  for (const int Signal : Signals)
    sigaction(Signal, &Action, nullptr);
}

namespace {

// The pipe from the handler to the event loop.
int SignalPipe[2] = {-1, -1};

void OnStopSignal(int Signal)
{
  const int Saved = errno;
  const unsigned char Byte = static_cast<unsigned char>(Signal);
  (void)!::write(SignalPipe[1], &Byte, 1);
  errno = Saved;
}

} // namespace

TStopSignals::TStopSignals(std::function<void(int)> OnSignal) : FOnSignal(std::move(OnSignal))
{
  if (SignalPipe[0] < 0 && ::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  FNotifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
  QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] {
    unsigned char Byte = 0;
    while (::read(SignalPipe[0], &Byte, 1) == 1)
      FOnSignal(Byte);
  });
  struct sigaction Action = {};
  Action.sa_handler = OnStopSignal;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART;
  for (const int Signal : SessionEndSignals)
    sigaction(Signal, &Action, nullptr);
}

TStopSignals::~TStopSignals() = default;

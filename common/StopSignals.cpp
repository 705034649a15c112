#include "common/StopSignals.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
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

// The pipe the signals write into: [0] read by the notifier, [1] written by
// the handler. Both ends never block: a flood of signals fills the pipe and
// is dropped.
int EndPipe[2] = {-1, -1};

void OnEndSignal(int Signal)
{
  const int Saved = errno;
  const unsigned char Byte = static_cast<unsigned char>(Signal);
  (void)!::write(EndPipe[1], &Byte, 1);
  errno = Saved;
}

// The first signal read; the end told last has run.
std::atomic<int> EndSignal = 0;
bool EndRan = false;
std::function<void(int)>& EndCall()
{
  static std::function<void(int)> Call;
  return Call;
}
QPointer<QSocketNotifier>& EndNotifier()
{
  static QPointer<QSocketNotifier> Notifier;
  return Notifier;
}

// The end told last, once, when a signal came.
void RunEnd()
{
  if (EndRan || EndSignal == 0 || !EndCall())
    return;
  EndRan = true;
  // A copy: the end may tell another one.
  const std::function<void(int)> End = EndCall();
  End(EndSignal);
}

void ReadSignals()
{
  unsigned char Byte = 0;
  while (::read(EndPipe[0], &Byte, 1) == 1) {
    int Expected = 0;
    EndSignal.compare_exchange_strong(Expected, Byte);
  }
  RunEnd();
}

sigset_t SessionEndSet()
{
  sigset_t Set;
  sigemptyset(&Set);
  for (const int Signal : SessionEndSignals)
    sigaddset(&Set, Signal);
  return Set;
}

} // namespace

void CatchSessionEnd()
{
  if (EndPipe[0] < 0 && ::pipe2(EndPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
    struct sigaction Action = {};
    Action.sa_handler = OnEndSignal;
    sigemptyset(&Action.sa_mask);
    // A call the signal interrupts goes on: the end comes through the pipe.
    Action.sa_flags = SA_RESTART;
    for (const int Signal : SessionEndSignals)
      sigaction(Signal, &Action, nullptr);
  }
  const sigset_t Set = SessionEndSet();
  pthread_sigmask(SIG_UNBLOCK, &Set, nullptr);
}

void HandOverSessionEnd()
{
  const sigset_t Set = SessionEndSet();
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
  // Held, a signal raised stays pending until it is unblocked; the one the
  // program heard already is heard there again.
  if (EndSignal != 0)
    ::raise(EndSignal);
  if (EndPipe[0] < 0)
    return;
  unsigned char Byte = 0;
  while (::read(EndPipe[0], &Byte, 1) == 1)
    ::raise(Byte);
}

void OnSessionEnd(std::function<void(int Signal)> End)
{
  CatchSessionEnd();
  EndCall() = std::move(End);
  EndRan = false;
  QSocketNotifier* Notifier = EndNotifier();
  if (!Notifier && EndPipe[0] >= 0 && QCoreApplication::instance()) {
    // It goes with the application.
    Notifier = new QSocketNotifier(EndPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(Notifier, &QSocketNotifier::activated, Notifier, [] { ReadSignals(); });
    EndNotifier() = Notifier;
  }
  // A signal read before this end was told: its end comes at the next turn
  // of the event loop.
  if (EndSignal != 0 && !EndRan && Notifier)
    QMetaObject::invokeMethod(Notifier, [] { RunEnd(); }, Qt::QueuedConnection);
}

int SessionEndSignal()
{
  return EndSignal;
}

int SessionEndDescriptor()
{
  return EndPipe[0];
}

void HearSessionEnd()
{
  if (EndPipe[0] >= 0)
    ReadSignals();
}

QString SignalName(int Signal)
{
  const char* Name = sigabbrev_np(Signal);
  return Name ? QStringLiteral("SIG") + QString::fromLatin1(Name) : QString::number(Signal);
}

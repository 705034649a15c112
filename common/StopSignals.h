#pragma once

#include <csignal>
#include <functional>
#include <initializer_list>
#include <memory>

class QSocketNotifier;

// How a program without windows hears a stop from outside (SIGTERM, SIGINT,
// SIGHUP): a handler that does only what a signal handler may, storing an
// atomic or writing a byte to a pipe, and the program looks at it later.

// The signals that end a program as its own end does, whoever sends them:
// the session manager or kill (SIGTERM), Ctrl+C (SIGINT), the terminal or
// the session going away (SIGHUP).
inline constexpr std::initializer_list<int> SessionEndSignals = {SIGTERM, SIGINT, SIGHUP};

// Handler runs for each of Signals; nothing else is blocked meanwhile.
void CatchSignals(std::initializer_list<int> Signals, void (*Handler)(int));

// Target.RequestStop() runs for each of Signals; it must be safe in a signal
// handler (an atomic store). One target of each type at a time: a later call
// takes the place of an earlier one.
template <class TTarget> void RequestStopOnSignals(TTarget& Target, std::initializer_list<int> Signals)
{
  static TTarget* StopTarget = nullptr;
  StopTarget = &Target;
  CatchSignals(Signals, [](int) { StopTarget->RequestStop(); });
}

// For a program with an event loop: while the object lives, each of
// SessionEndSignals runs OnSignal with the signal's number in the event loop
// (also in a local one, such as a wait that keeps the events coming); the
// handler only writes the number into a pipe. One object at a time.
class TStopSignals
{
public:
  explicit TStopSignals(std::function<void(int)> OnSignal);
  ~TStopSignals();
  TStopSignals(const TStopSignals&) = delete;
  TStopSignals& operator=(const TStopSignals&) = delete;

private:
  std::function<void(int)> FOnSignal;
  std::unique_ptr<QSocketNotifier> FNotifier;
};

#pragma once

#include <csignal>
#include <initializer_list>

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

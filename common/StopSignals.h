#pragma once

#include <QString>

#include <csignal>
#include <functional>
#include <initializer_list>

// How a program hears a stop from outside (SIGTERM, SIGINT, SIGHUP): a
// handler that does only what a signal handler may, storing an atomic or
// writing a byte to a pipe, and the program looks at it later.

// The signals that end a program as its own end does, whoever sends them:
// the session manager or kill (SIGTERM), Ctrl+C (SIGINT), the terminal or
// the session going away (SIGHUP).
inline constexpr std::initializer_list<int> SessionEndSignals = {SIGTERM, SIGINT, SIGHUP};

// Handler runs for each of Signals; nothing else is blocked meanwhile.
void CatchSignals(std::initializer_list<int> Signals, void (*Handler)(int));

// Target.RequestStop() runs for each of Signals; it must be safe in a signal
// handler (an atomic store). One target of each type at a time: a later call
// takes the place of an earlier one. For a program without an event loop
// (the stand-in main program, the task runner).
template <class TTarget> void RequestStopOnSignals(TTarget& Target, std::initializer_list<int> Signals)
{
  static TTarget* StopTarget = nullptr;
  StopTarget = &Target;
  CatchSignals(Signals, [](int) { StopTarget->RequestStop(); });
}

// --- The end of a program with an event loop ---
//
// Every program of the suite with an event loop hears the end of the
// session this one way: from CatchSessionEnd on, each of SessionEndSignals
// writes its number into a pipe, and a QSocketNotifier on the pipe's other
// end, in the thread that first calls OnSessionEnd (the main thread), runs
// the program's end there: in the application's event loop or in any local
// QEventLoop it waits in meanwhile. The end told last runs once, for the
// first signal; later signals are read and dropped. A signal that came
// before an end was told runs that end as soon as it is told, at the next
// turn of the event loop: a program tells a first end at its start and its
// own once its window or its run exists.

// Catches SessionEndSignals from now on; before the application exists, so
// that no signal ends a program at its start by the default action, and
// before anything of the start that may wait (the look at the display).
// Signals held for this start (HandOverSessionEnd) reach it now. Again:
// nothing more.
void CatchSessionEnd();

// Hands the signals over to a start that a part loaded later makes, with a
// copy of its own of this unit (KeldraDevice's window part), or to the
// program started again (TDisplayBound): from now on they are held until
// that start catches them, and those caught already are raised again, read
// or not, to reach it then.
void HandOverSessionEnd();

// End is the program's end from now on, in place of the one told before;
// run in the calling thread's event loop with the signal's number. Needs a
// QCoreApplication; calls CatchSessionEnd when nobody did. An empty End
// does nothing.
void OnSessionEnd(std::function<void(int Signal)> End);

// The first signal of SessionEndSignals the event loop has read; 0 while
// none came. The program's windows ask it: none waits for an answer from
// then on, and a close during a run stops the run without a question.
int SessionEndSignal();

// For a wait that runs no event loop (a request to the system bus): the
// end of the pipe the signals write into, to watch beside its own
// descriptors and never to read. It is readable while a signal came that
// nobody has read yet; -1 before CatchSessionEnd.
int SessionEndDescriptor();

// Reads the signals that came and runs the program's end for them now, as
// the event loop would at its next turn: for the caller of a wait that a
// signal ended on SessionEndDescriptor, which goes on stopped.
void HearSessionEnd();

// A signal's name as the logs give it ("SIGTERM"), else its number.
QString SignalName(int Signal);

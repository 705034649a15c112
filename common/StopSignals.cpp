#include "common/StopSignals.h"

#include <csignal>

void CatchSignals(std::initializer_list<int> Signals, void (*Handler)(int))
{
  struct sigaction Action = {};
  Action.sa_handler = Handler;
  sigemptyset(&Action.sa_mask);
  for (const int Signal : Signals)
    sigaction(Signal, &Action, nullptr);
}

#pragma once

#include "platform/tasksched/TUnitManager.h"

// The requests of the unit manager as systemctl (or, for a transient run,
// systemd-run) argument vectors after "--user"; Call and CallRun carry one
// out. The systemctl backend runs the program, the
// recording backend writes the vector down, so both say the same.
class TSystemctlUnitManager : public TUnitManager
{
public:
  bool IsAvailable() const override { return true; }
  TTaskResult Reload() override { return Call({QStringLiteral("daemon-reload")}); }
  TTaskResult StartTimer(const QString& Unit) override;
  TTaskResult StopTimer(const QString& Unit) override
  {
    return Call({QStringLiteral("disable"), QStringLiteral("--now"), Unit});
  }
  TTaskResult StartService(const QString& Unit) override
  {
    return Call({QStringLiteral("start"), QStringLiteral("--no-block"), Unit});
  }
  TTaskResult StopService(const QString& Unit) override
  {
    return Call({QStringLiteral("stop"), QStringLiteral("--no-block"), Unit});
  }
  TTaskResult EnableUnit(const QString& Unit) override { return Call({QStringLiteral("enable"), Unit}); }
  TTaskResult RunTransient(const QString& Unit, const QStringList& Command) override
  {
    return CallRun(QStringList{QStringLiteral("--unit=") + Unit, QStringLiteral("--collect"),
                               QStringLiteral("--quiet"), QStringLiteral("--no-block"),
                               QStringLiteral("--")} +
                   Command);
  }

protected:
  virtual TTaskResult Call(const QStringList& Arguments) = 0;
  // systemd-run with Arguments after "--user".
  virtual TTaskResult CallRun(const QStringList& Arguments) = 0;
};

#pragma once

#include <QString>

// How the monitoring reaches the window: everything runs on the window's
// thread. Lines of the backup threads arrive there by queued calls that
// never block a thread.
class TWatchdogUi
{
public:
  virtual ~TWatchdogUi() = default;

  // An error box; returns when it was answered.
  virtual void ShowError(const QString& Text) = 0;
  // A line for the window's log.
  virtual void LogLine(const QString& Line) = 0;
  // The notice of a backup destination that is not available.
  virtual void ShowNotice(const QString& Text) = 0;
  // The counts, the countdown, the tray state or a monitor's run state may
  // have changed: every tick, at start and stop, and when a pass ends.
  virtual void Refresh() = 0;
  // The settings are to be written: at the end of every pass.
  virtual void SaveSettings() = 0;
};

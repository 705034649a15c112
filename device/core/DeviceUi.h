#pragma once

#include <QString>

// How the work of the device program reaches whoever shows it: the window's
// progress memo and status field, or the log of an unattended run. The
// window's bridge carries each call to the window; an unattended run
// collects the lines for its log.

class TDeviceUi
{
public:
  virtual ~TDeviceUi() = default;

  // --- A question: the work waits for the answer ---

  // The device Name of a task is not connected or cannot be read: true
  // looks again, false gives up.
  virtual bool AskDeviceNotReady(const QString& Name) = 0;

  // --- Notifications: they return at once ---

  // A new line of the progress memo, indented already.
  virtual void AddProgressLine(const QString& Line) = 0;
  // The last line of the memo replaced by Line (the count of objects read).
  virtual void ReplaceLastLine(const QString& Line) = 0;
  // The folder being copied, for the status field.
  virtual void ShowLastDir(const QString& Text) = 0;
};

#pragma once

#include <QString>

#include <functional>
#include <memory>

// The outcome of one power or session request: Ok, or the system's reason
// for refusing it.
struct TPowerResult
{
  bool Ok = false;
  QString ErrorText;
  // The request ended at a stop (StopRequested, StopDescriptor) before it
  // was made or while it waited, not with the system's answer: the caller's
  // run was stopped.
  bool Stopped = false;
  // The name of the system's refusal ("org.freedesktop.login1.NoSessionForPID",
  // "org.freedesktop.DBus.Error.AccessDenied") beside its text; empty where
  // no answer refused it (the system could not be reached or did not
  // answer, a stop, a record that could not be written).
  QString ErrorName = {};
};

// Power and session requests: suspend, hibernate, power off, reboot, log off,
// lock the screen, and a shutdown block with a reason that the desktop shows
// while it is held. No request asks the user for authorisation: one that
// would need it fails with the system's reason. Nothing is asked of the
// system once a stop is pending (StopRequested, StopDescriptor). A request
// waits a bounded time for the system (CallBus, SystemBus.h) and fails with
// the reason when no answer comes; the caller's events wait meanwhile.
class TPowerBackend
{
public:
  virtual ~TPowerBackend() = default;

  // Asked before a request is made and while it waits for the system; true
  // makes no request, or ends the wait at once, and the request fails as
  // Stopped (a stop of the run that asked).
  std::function<bool()> StopRequested;
  // Readable: as StopRequested. Only watched, never read: the pipe of the
  // session's end signals (SessionEndDescriptor), which the caller reads
  // once the request has returned. -1: none.
  int StopDescriptor = -1;

  virtual TPowerResult Suspend() = 0;
  virtual TPowerResult Hibernate() = 0;
  virtual TPowerResult PowerOff() = 0;
  virtual TPowerResult Reboot() = 0;
  // Ends the user's session: the caller's own, else the user's graphical one.
  virtual TPowerResult LogOff() = 0;
  virtual TPowerResult LockScreen() = 0;
  // A process holds at most one shutdown block, whichever backend object set
  // it: a second BlockShutdown replaces the first and its reason. The block
  // ends with UnblockShutdown or with the process. Unblocking without a block
  // succeeds.
  virtual TPowerResult BlockShutdown(const QString& Reason) = 0;
  virtual TPowerResult UnblockShutdown() = 0;
  // Lets the calling user's service manager run from the boot on, whether
  // or not the user is logged on (logind's lingering of the own user).
  virtual TPowerResult EnableLinger() = 0;
};

// The backend that KELDRA_POWER_BACKEND names, read on every call: unset or
// empty, logind on the system bus; "record:FILE", the recording backend on
// FILE. Any other value (a misspelt test setting included) gives a recording
// backend without a file, which refuses every request, so such a setting never
// reaches the system.
std::unique_ptr<TPowerBackend> CreatePowerBackend();

// The requests as calls to logind (org.freedesktop.login1) on the system bus.
std::unique_ptr<TPowerBackend> CreateLogindPowerBackend();

// Appends one UTF-8 line per request to FileName, which is created with mode
// 0600 when missing: "suspend", "hibernate", "power-off", "reboot", "log-off",
// "lock-screen", "block-shutdown " followed by the reason (its line breaks
// turned into blanks), "unblock-shutdown", "enable-linger". A request fails when its line
// cannot be written, and always when FileName is empty.
std::unique_ptr<TPowerBackend> CreateRecordPowerBackend(const QString& FileName);

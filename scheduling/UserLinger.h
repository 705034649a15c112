#pragma once

#include <QString>

#include <memory>

// Lingering: the user's service manager keeps running while the user is not
// logged on, so that the timers of the user's tasks still start them. A task
// set to run "As any user with password" asks for it; no password is
// involved.

struct TLingerResult
{
  bool Ok = false;
  QString ErrorText; // the system's reason when it was refused
};

class TLingerBackend
{
public:
  virtual ~TLingerBackend() = default;

  // True when the user's manager already lingers.
  virtual bool IsLingering() = 0;
  // Asks for lingering of the user running this program; the system may ask
  // the person at the screen to authorise it.
  virtual TLingerResult EnableLinger() = 0;
};

// The backend that KELDRA_LINGER_BACKEND names, read on every call: unset or
// empty, logind on the system bus; "record:FILE", a backend that appends
// "enable-linger" to FILE (mode 0600) for each request, grants it and never
// lingers before; any other value (a misspelt test setting included) one
// that refuses every request, so such a setting never reaches the system.
std::unique_ptr<TLingerBackend> CreateLingerBackend();

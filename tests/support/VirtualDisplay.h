#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A virtual X display (Xvfb) for a test: a server of its own, started and
// waited for until it answers. It accepts every local client, or, guarded,
// only those that show the cookie of its authority file (as a session's
// server does).
class TVirtualDisplay
{
public:
  TVirtualDisplay() = default;
  // The server is ended.
  ~TVirtualDisplay();
  TVirtualDisplay(const TVirtualDisplay&) = delete;
  TVirtualDisplay& operator=(const TVirtualDisplay&) = delete;

  // Whether Xvfb is installed at all; a test without it skips.
  static bool Available();
  // Starts a new server, ending one started before: its display (":N"),
  // empty when no server answered after a few tries. Guarded, the server
  // takes only the clients whose XAUTHORITY is AuthorityFile().
  QString Start(bool Guarded = false);
  // The authority file of a guarded server: its cookie for every display.
  QString AuthorityFile() const;
  // The server started last still runs.
  bool Running() const { return FServer.state() == QProcess::Running; }

private:
  QString StartOnce(bool Guarded);

  QProcess FServer;
  QByteArray FCookie; // of a guarded server
  QTemporaryDir FFolder;
};

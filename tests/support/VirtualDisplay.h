#pragma once

#include <QByteArray>
#include <QList>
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
  // Whether a window of the process Pid is shown on the server: a window
  // of the screen's own (no window manager runs) that is mapped and names
  // Pid as its process.
  bool ShowsWindowOf(qint64 Pid) const;
  // Stops the server, as a display that freezes: it takes connections and
  // requests, and answers none, until Thaw. The server is thawed before it
  // is ended.
  void Freeze();
  void Thaw();

private:
  QString StartOnce(bool Guarded);

  QProcess FServer;
  QString FDisplay;
  bool FFrozen = false;
  QByteArray FCookie; // of a guarded server
  QTemporaryDir FFolder;
};

// An X display that takes connections and never answers (a server that
// hangs): the socket of display ":N" in the abstract namespace, where X
// clients look first, for a number no server uses. It takes every
// connection and holds it open without a word until it goes; the first
// Answered of them get the set-up of a server that takes them (one screen),
// and then no answer to any request: a server that hangs once its first
// clients have connected.
class TSilentDisplay
{
public:
  explicit TSilentDisplay(int Answered = 0);
  ~TSilentDisplay();
  TSilentDisplay(const TSilentDisplay&) = delete;
  TSilentDisplay& operator=(const TSilentDisplay&) = delete;

  // ":N"; empty when no number was free.
  QString Display() const { return FDisplay; }
  // Takes the connections made meanwhile, and answers those it is to
  // answer: how many were made so far.
  int Connections();

private:
  int FAnswered = 0;
  int FFd = -1;
  QString FDisplay;
  QList<int> FTaken;
};

#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>

// Requests to a running KeldraWatchdog from other programs and from a
// second start of itself, over a socket in the user's runtime folder that
// only the user can reach; holding it is also what makes an instance the
// only one. A request is one line:
//
//   FORCE 1   an immediate backup at the next tick
//   FORCE 0   withdraws such a request
//   SHOW      shows the window (a second start sends it, then ends)
//
// answered with the line "1". Anything else, a peer of another user, a line
// longer than a few bytes or one that does not come within two seconds closes
// the connection without effect. The end of the input ends a request as a
// line end does (a writer that sends "FORCE 1" and closes its side), and the
// answer still reaches a writer that reads on.

enum TWatchdogRequest
{
  wrNone,
  wrForceOff,
  wrForceOn,
  wrShow
};

// The request of one line (without its line end).
TWatchdogRequest ParseWatchdogRequest(const QByteArray& Line);

// $XDG_RUNTIME_DIR/KeldraWatchdog.socket; empty when the runtime folder is
// not set, or is not a folder of the user's own that only the user can
// reach.
QString WatchdogSocketPath();

// Sends Request to the instance listening at Path and waits up to TimeoutMs
// for its answer; true when it was accepted.
bool SendWatchdogRequest(const QString& Path, const QByteArray& Request, int TimeoutMs = 2000);

class TWatchdogServer : public QObject
{
public:
  explicit TWatchdogServer(QObject* Parent = nullptr);

  enum TListen
  {
    lsListening,     // this instance holds the socket
    lsOtherInstance, // another instance answers there
    lsUnavailable    // no socket: no requests and no single-instance lock
  };
  // Listens at Path; a socket file left behind by an instance that ended is
  // replaced.
  TListen Listen(const QString& Path);

  std::function<void(bool Force)> OnForce;
  std::function<void()> OnShow;

  // Connections handled at the same time, at most.
  static constexpr int MaxConnections = 4;
  static constexpr int LineLimit = 16;
  static constexpr int TimeoutMs = 2000;

private:
  void Accept();

  int FOpen = 0; // outlives FServer, whose connections count it down
  QLocalServer FServer;
};

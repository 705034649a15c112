#pragma once

#include "common/WinExecute.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

// Starting a program under a user account. The user running the program
// starts it directly; another user's account is reached through sudo, and
// only where an administrator allowed it without a password ("sudo -n"):
// nothing here asks for, passes or keeps a password of another account.
//
// A password that a backend needs travels only in memory: never in an
// argument, the environment or a log.

class TRunAsBackend
{
public:
  virtual ~TRunAsBackend() = default;

  // Whether Start needs the password of User's account.
  virtual bool NeedsPassword(const QString& User) const = 0;

  // Starts Program with Arguments as User (StartProcess: an argument
  // vector, no shell; Flags as there) and returns at once. An empty User is
  // the user running this program. Raises EProcessError with the text to
  // show when the program cannot be started as that user.
  virtual TProcessHandle Start(const QString& User, const QString& Password, const QString& Program,
                               const QStringList& Arguments, const QString& WorkFolder,
                               std::uint32_t Flags) = 0;
};

// True when User is empty or names the user running this program.
bool IsSameUser(const QString& User);

// "Running programs as another user is not available on this system",
// translated.
QString RunAsNotAvailableText();

// The backend that KELDRA_RUNAS_BACKEND names, read at the call: unset or
// empty, sudo (CreateSudoRunAsBackend); "password:FILE", the test backend
// that asks for a password and takes the text of FILE as the right one; any
// other value (a misspelt test setting included) a backend that refuses
// every other user, so such a setting never reaches the system.
std::unique_ptr<TRunAsBackend> CreateRunAsBackend();

// The user's own account is started directly. Another account: sudo is asked
// first whether the rules let this user run Program as User without a
// password ("sudo -n -l -u USER -- PROGRAM"); when they do, the program is
// started as "sudo -n -u USER -- PROGRAM ARGUMENTS...", else the start fails
// with RunAsNotAvailableText. SudoProgram is the sudo to use; it must be an
// absolute path, since no search path may choose the program that grants
// rights.
std::unique_ptr<TRunAsBackend> CreateSudoRunAsBackend(const QString& SudoProgram = QStringLiteral("/usr/bin/sudo"));

// For tests: every named account needs a password, which must equal the text
// of PasswordFile (without a final line end); the program is then started
// directly. A wrong password fails as a refused logon does.
std::unique_ptr<TRunAsBackend> CreatePasswordRunAsBackend(const QString& PasswordFile);

// The arguments of sudo for a start of Program as User; Check true gives
// those of the question whether it is allowed.
QStringList SudoArguments(const QString& User, const QString& Program, const QStringList& Arguments,
                          bool Check);

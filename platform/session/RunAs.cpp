/*
 * Picks one of three ways to start a program under an account and shares the helpers that split
 * and compare account names. The sudo backend asks sudo, without a prompt, whether its rules allow
 * the command, and only then starts the program through sudo. The password backend compares the
 * given password with a file's text and then starts the program directly. The refusing backend
 * starts only the current user's programs.
 */
#include "platform/session/RunAs.h"

#include "common/AesLib.h"
#include "common/Translate.h"
#include "common/WinApiUtils.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>

namespace {

// The user part of an account: what follows "domain\"; this system has no
// domains.
QString UserPart(const QString& User)
{
  // "DOM\bob" gives "bob"; a name without a backslash comes back whole.
  const qsizetype Backslash = User.indexOf(u'\\');
  return Backslash < 0 ? User : User.mid(Backslash + 1);
}

// A name that sudo could read as something else, or that could not be a
// user name at all.
bool IsUsableUserName(const QString& Name)
{
  if (Name.isEmpty() || Name.startsWith(u'-'))
    return false;
  for (const QChar C : Name)
    if (C.unicode() < 32 || C.unicode() == 127 || C == u'/' || C == u':')
      return false;
  return true;
}

class TSudoRunAsBackend : public TRunAsBackend
{
public:
  explicit TSudoRunAsBackend(QString SudoProgram) : FSudo(std::move(SudoProgram)) {}

  bool NeedsPassword(const QString&) const override { return false; }

  TProcessHandle Start(const QString& User, const QString&, const QString& Program, const QStringList& Arguments,
                       const QString& WorkFolder, std::uint32_t Flags) override
  {
    // The running user's own account skips the name checks and sudo altogether.
    if (IsSameUser(User))
      return StartProcess(Program, Arguments, WorkFolder, Flags);
    const QString Name = UserPart(User);
    // A bad name and a sudo refusal raise the same text, so the caller cannot tell them apart.
    if (!IsUsableUserName(Name) || !Allowed(Name, Program))
      throw EProcessError(RunAsNotAvailableText());
    return StartProcess(FSudo, SudoArguments(Name, Program, Arguments, false), WorkFolder, Flags);
  }

private:
  // sudo answers 0 to the question only when its rules allow the command
  // without a password; any other answer, or no sudo, is a refusal.
  bool Allowed(const QString& Name, const QString& Program) const
  {
    const QFileInfo Sudo(FSudo);
    // A relative or non-executable sudo is refused before any process starts, so no search path
    // picks the program.
    if (!Sudo.isAbsolute() || !Sudo.isExecutable())
      return false;
    try {
      TProcessHandle Check = StartProcess(FSudo, SudoArguments(Name, Program, {}, true), QString());
      // The question is answered from the rules at once; a sudo that hangs
      // (a broken name service) counts as a refusal.
      const std::uint32_t Result = WaitForProcessExit(Check, 15000, false);
      // A sudo that hangs is killed and waited for before the refusal is returned.
      if (Result == WaitTimeout) {
        ::kill(Check.Pid(), SIGKILL);
        (void)WaitForProcessExit(Check, InfiniteTimeout, false);
        return false;
      }
      // Only exit code 0 counts; any other exit code means the rules do not allow the command
      // without a password.
      return Result == 0;
    } catch (const EProcessError&) {
      return false;
    }
  }

  QString FSudo;
};

class TPasswordRunAsBackend : public TRunAsBackend
{
public:
  explicit TPasswordRunAsBackend(QString PasswordFile) : FPasswordFile(std::move(PasswordFile)) {}

  bool NeedsPassword(const QString& User) const override { return !User.isEmpty(); }

  TProcessHandle Start(const QString& User, const QString& Password, const QString& Program,
                       const QStringList& Arguments, const QString& WorkFolder, std::uint32_t Flags) override
  {
    // An empty User skips the password check and starts the program as the running user.
    if (!User.isEmpty()) {
      QFile File(FPasswordFile);
      QByteArray Expected;
      if (File.open(QIODevice::ReadOnly))
        Expected = File.readAll();
      // Any number of trailing line ends go: "abc\r\n" becomes "abc".
      while (Expected.endsWith('\n') || Expected.endsWith('\r'))
        Expected.chop(1);
      QByteArray Given = Password.toUtf8();
      // An empty or unreadable file makes every password wrong.
      const bool Right = !Expected.isEmpty() && Given == Expected;
      // Both buffers are wiped before a refusal is raised, so neither copy outlives the
      // comparison.
      Wipe(Given);
      Wipe(Expected);
      if (!Right)
        throw EProcessError(UnitsText("The user name or password is incorrect"), EACCES);
    }
    return StartProcess(Program, Arguments, WorkFolder, Flags);
  }

private:
  QString FPasswordFile;
};

// Refuses every other user; what a misspelt test setting gets.
class TNoRunAsBackend : public TRunAsBackend
{
public:
  bool NeedsPassword(const QString&) const override { return false; }
  TProcessHandle Start(const QString& User, const QString&, const QString& Program, const QStringList& Arguments,
                       const QString& WorkFolder, std::uint32_t Flags) override
  {
    if (!IsSameUser(User))
      throw EProcessError(RunAsNotAvailableText());
    return StartProcess(Program, Arguments, WorkFolder, Flags);
  }
};

} // namespace

bool IsSameUser(const QString& User)
{
  return User.isEmpty() || UserPart(User) == CurrentUserName();
}

QString RunAsNotAvailableText()
{
  return UnitsText("Running programs as another user is not available on this system");
}

QStringList SudoArguments(const QString& User, const QString& Program, const QStringList& Arguments, bool Check)
{
  // "-n" makes sudo fail rather than prompt; "--" keeps a Program that begins with '-' from being
  // read as an option. User "bob", Program "/bin/ls", Check true gives "-n -l -u bob -- /bin/ls".
  QStringList Result{QStringLiteral("-n")};
  if (Check)
    Result << QStringLiteral("-l");
  Result << QStringLiteral("-u") << User << QStringLiteral("--") << Program;
  Result << Arguments;
  return Result;
}

std::unique_ptr<TRunAsBackend> CreateRunAsBackend()
{
  // The variable is read at each call, so a change takes effect at the next backend made.
  const QString Choice = qEnvironmentVariable("KELDRA_RUNAS_BACKEND");
  if (Choice.isEmpty())
    return CreateSudoRunAsBackend();
  const QLatin1StringView PasswordPrefix("password:");
  if (Choice.startsWith(PasswordPrefix))
    return CreatePasswordRunAsBackend(Choice.mid(PasswordPrefix.size()));
  return std::make_unique<TNoRunAsBackend>();
}

std::unique_ptr<TRunAsBackend> CreateSudoRunAsBackend(const QString& SudoProgram)
{
  return std::make_unique<TSudoRunAsBackend>(SudoProgram);
}

std::unique_ptr<TRunAsBackend> CreatePasswordRunAsBackend(const QString& PasswordFile)
{
  return std::make_unique<TPasswordRunAsBackend>(PasswordFile);
}

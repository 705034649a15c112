/*
 * Turns the runner's arguments into a request by matching them against each accepted form in turn;
 * the request is reset first, so no field of an earlier parse remains.
 */
#include "platform/tasksched/RunnerCommandLine.h"

#include <QRegularExpression>

namespace {

using namespace Qt::StringLiterals;

bool IsTaskId(const QString& Text)
{
  // Anchored at both ends, so a 17-digit or upper-case id fails.
  static const QRegularExpression Id(u"^[0-9a-f]{16}$"_s);
  return Id.match(Text).hasMatch();
}

bool ParseForm(const QStringList& Arguments, TRunnerRequest& Request)
{
  const qsizetype Count = Arguments.size();
  if (Count == 0)
    return false;
  const QString& Option = Arguments[0];
  if (Option == u"--resync")
    return Count == 1;
  if (Option == u"--logon" || Option == u"--wake") {
    Request.Mode = rmAgent;
    for (const QString& Argument : Arguments) {
      bool& Flag = Argument == u"--logon" ? Request.Logon : Request.Wake;
      // Any other argument, or a repeated --logon or --wake, fails: --wake --logon sets both
      // flags, while --logon --logon is refused.
      if ((Argument != u"--logon" && Argument != u"--wake") || Flag)
        return false;
      Flag = true;
    }
    return true;
  }
  if (Count < 2 || !IsTaskId(Arguments[1]))
    return false;
  Request.Id = Arguments[1];
  if (Option == u"--task" || Option == u"--demand") {
    Request.Mode = Option == u"--task" ? rmTask : rmDemand;
    return Count == 2;
  }
  if (Option != u"--run" || Count > 3)
    return false;
  Request.Mode = rmRun;
  if (Count == 2)
    return true;
  // The third word must equal one of the names RunCauseName gives for these three causes; any
  // other word fails.
  for (const TRunCause Cause : {rcDemand, rcLogon, rcWake})
    if (Arguments[2] == RunCauseName(Cause)) {
      Request.Cause = Cause;
      return true;
    }
  return false;
}

} // namespace

bool ParseRunnerCommandLine(const QStringList& Arguments, TRunnerRequest& Request, QString& ErrorText)
{
  Request = TRunnerRequest();
  if (ParseForm(Arguments, Request))
    return true;
  ErrorText = u"Usage: keldra-taskrun --task ID | --demand ID | --run ID [demand|logon|wake] | --resync | "
              u"[--logon] [--wake]"_s;
  return false;
}

/*
 * Sorts the arguments in one pass: any argument that is not an option and not empty becomes an
 * absolute task file, and every option is kept as given in Options before its name is classified.
 */
#include "mainprogram/core/StandInCommandLine.h"

#include "common/PathUtils.h"
#include "common/StringUtils.h"

namespace {

using namespace Qt::StringLiterals;

// These names are compared after lowercasing, and their values are never read.
const QStringList TakenOptions = {u"startapp"_s, u"prompt"_s,  u"wait"_s,     u"status"_s,   u"hide"_s,
                                  u"force"_s,    u"nosound"_s, u"elevate"_s,  u"noaction"_s, u"delay"_s,
                                  u"xinst"_s,    u"logmode"_s, u"parallel"_s, u"speed"_s,    u"erractions"_s};

} // namespace

TStandInRequest ParseStandInCommandLine(const QStringList& Arguments)
{
  TStandInRequest Request;
  for (const QString& Argument : Arguments) {
    QString Option;
    if (!SplitOptionArgument(Argument, Option)) {
      if (!Argument.isEmpty())
        Request.TaskFiles << ExpandRelativePath(Argument);
      continue;
    }
    Request.Options << Argument;
    // Without a colon, left(-1) gives the whole option: "LogDir:logs" gives the name "logdir" and
    // the value "logs", and in "ini:a:b" the value is "a:b".
    const qsizetype Colon = Option.indexOf(u':');
    const QString Name = Option.left(Colon).toLower();
    const QString Value = Colon < 0 ? QString() : Option.mid(Colon + 1);
    if (Name == u"restore") {
      Request.Restore = true;
    } else if (Name == u"edit") {
      Request.Edit = true;
    } else if (Name == u"clean") {
      Request.Clean = true;
    } else if (Name == u"verify") {
      Request.Verify = true;
    } else if (Name == u"logdir") {
      // When an option is given twice, the later one wins.
      Request.LogDir = ExpandRelativePath(Value);
    } else if (Name == u"ini") {
      Request.IniFile = ExpandRelativePath(Value);
    } else if (Name == u"end" || Name == u"suspend") {
      Request.PowerOptions << Argument;
    } else if (!TakenOptions.contains(Name)) {
      Request.Unknown << Argument;
    }
  }
  return Request;
}

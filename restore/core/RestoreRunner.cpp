#include "restore/core/RestoreRunner.h"

#include "common/PathUtils.h"
#include "engine/TextFilter.h"
#include "restore/core/RestoreRunnerParts.h"
#include "restore/core/RunContext.h"
#include "restore/core/ScheduleRun.h"
#include "restore/core/SelectedRun.h"
#include "restore/core/WholeFolderRun.h"
#include "restore/core/ZipLoad.h"
#include "restore/core/ZipRestore.h"

#include <exception>

using namespace RestoreParts;

namespace {

QString WithoutTrailingDelimiter(QString Path)
{
  while (Path.size() > 1 && Path.endsWith(u'/'))
    Path.chop(1);
  return Path;
}

} // namespace

TRestoreRunner::TRestoreRunner(const TRestoreSettings& Settings, TRestoreUi& Ui, TRunControl& Control)
    : FSettings(Settings), FUi(Ui), FControl(Control), FFilter(std::make_unique<TTextFilter>(true, true))
{
  ApplyFilterSettings(FSettings, *FFilter);
  FRules.Unpack = FSettings.Unpack;
  FRules.BakMode = FSettings.BakMode;
  FRules.BakSuffix = FSettings.BakSuffix;
  FRules.BakDate = FSettings.BakDate;
}

TRestoreRunner::~TRestoreRunner() = default;

TRestoreResult TRestoreRunner::Run(const TRestoreRequest& Request)
{
  TRunContext Context(Request, WithoutTrailingDelimiter(ExpandRelativePath(Request.Source)),
                      WithoutTrailingDelimiter(ExpandRelativePath(Request.Target)), FSettings, FUi, FControl,
                      *FFilter, FRules, FFileWorkers);
  FControl.SetProgress(0);
  // Loading a source and opening a file or an entry restore nothing and log
  // nothing.
  const bool Logged = !Request.Preview && Request.Kind != rkZipLoad && Request.Kind != rkZipOpen &&
                      Request.Kind != rkOpenFile;
  try {
    if (Logged)
      Context.Tally().LogHeader();
    switch (Request.Kind) {
    case rkSelectedFiles:
      TSelectedRun(Context).RestoreSelectedFiles();
      break;
    case rkWholeDirectory:
      if (Request.Preview)
        TWholeFolderRun(Context).PreviewDirectory();
      else
        TWholeFolderRun(Context).RestoreDirectory();
      break;
    case rkSchedule:
      TScheduleRun(Context).RestoreFromSchedule();
      break;
    case rkZipLoad:
      TZipLoad(Context).LoadZipSource();
      break;
    case rkZipRestore:
      TZipRestore(Context).RestoreFromZip();
      break;
    case rkZipOpen:
      TZipRestore(Context).OpenZipEntry();
      break;
    case rkOpenFile:
      TSelectedRun(Context).OpenFile();
      break;
    }
  } catch (const std::exception& E) {
    // A failure outside any one file (the engine raises per file, and each
    // file catches its own): the run ends here, with what it did so far.
    Context.Tally().AddLog(ErrorMarker + LogName(QString::fromUtf8(E.what())));
  }
  Context.Keys().Forget();
  FUi.Status(QString(), QString());
  FUi.CurrentFile(QString());

  // The log of the last run, written whole.
  if (Logged)
    Context.Tally().WriteLog();
  return Context.Tally().TakeResult();
}

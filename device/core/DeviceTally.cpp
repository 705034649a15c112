// The lines and counts of a backup.

#include "device/core/DeviceTally.h"

#include "device/core/DeviceRules.h"
#include "device/core/DeviceUi.h"

namespace {

using namespace Qt::StringLiterals;

} // namespace

void TDeviceTally::AddProgressLine(const QString& Text, int Indent)
{
  // ProgressLine applies the indent before the line reaches the UI.
  FUi.AddProgressLine(ProgressLine(Text, Indent));
}

void TDeviceTally::CountError(const QString& Text)
{
  // Error lines start at indent 0 with ErrorLineMarker in front.
  AddProgressLine(ErrorLineMarker + Text, 0);
  ++FResult.Errors;
}

void TDeviceTally::CountSkipped(const QString& Name, const QString& Stored)
{
  AddProgressLine(u"- "_s + DeviceText("Skipped") + u": "_s + StoredNameText(Name, Stored), 4);
  ++FResult.Skipped;
}

void TDeviceTally::CountCopied(const QString& Line)
{
  // FFolderFiles counts since the last StartFolder, while FResult.Copied counts the whole run.
  ++FFolderFiles;
  ++FResult.Copied;
  AddProgressLine(Line, 4);
}

void TDeviceTally::CountCancelled(const QString& Line)
{
  FResult.Cancelled = true;
  AddProgressLine(Line, 0);
}

const TDeviceRunResult& TDeviceTally::End(bool Stopped, bool Summary)
{
  // Stopped can only add a cancellation; one set by CountCancelled stays.
  FResult.Cancelled = FResult.Cancelled || Stopped;
  if (Summary)
    AddProgressLine(BackupSummaryText(FResult.Copied, FResult.Skipped, FResult.Errors, FResult.Cancelled), 0);
  return FResult;
}

#pragma once

#include <QString>

class TDeviceUi;

// What a backup did.
struct TDeviceRunResult
{
  int Copied = 0;
  int Skipped = 0;
  int Errors = 0; // files, folders and listings that failed
  bool Cancelled = false;
};

// The lines and counts of a backup: the lines of its files and errors go to
// the TDeviceUi through it, it alone counts them, and it writes the line of
// what the run did once every other line is there.
class TDeviceTally
{
public:
  explicit TDeviceTally(TDeviceUi& Ui) : FUi(Ui) {}

  void AddProgressLine(const QString& Text, int Indent);
  // An error line, counted.
  void CountError(const QString& Text);
  // The line and count of a file the overwrite rule skips.
  void CountSkipped(const QString& Name, const QString& Stored);
  // The line and counts of a file copied and in place.
  void CountCopied(const QString& Line);
  // The line of a copy that was cancelled: the run ends as cancelled.
  void CountCancelled(const QString& Line);

  // The files of the folder in hand are counted from here on.
  void StartFolder() { FFolderFiles = 0; }
  int FolderFiles() const { return FFolderFiles; }

  // The end of the run: cancelled also where Stopped; with Summary, the
  // line of what it did, after every line that tells of a file or an error.
  const TDeviceRunResult& End(bool Stopped, bool Summary);

private:
  TDeviceUi& FUi;
  int FFolderFiles = 0;
  TDeviceRunResult FResult;
};

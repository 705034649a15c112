#pragma once

#include <QStringList>

#include <memory>

class TfrmKeldraWatchdog;

// The program block of KeldraWatchdog once its QApplication exists: the
// language, a second start handed to the first, then the main window made
// and its unattended start (CheckForce). Null when another instance runs:
// it was asked to show itself, and this one ends.
std::unique_ptr<TfrmKeldraWatchdog> StartWatchdogProgram(const QStringList& Arguments);

#pragma once

#include "device/core/DevicePaths.h"
#include "dialogs/ProgramStart.h"

#include <memory>

namespace Device {
class TMainForm;
}

// The program block of KeldraDevice once the start has prepared it: the main
// window, made, ended by the end of the session (CloseOnSessionEnd) and
// shown. main() runs the event loop after it; tests drive
// the window without one.
std::unique_ptr<Device::TMainForm> StartDeviceProgram(const TProgramContext& Program);

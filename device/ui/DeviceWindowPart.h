#pragma once

// KeldraDevice's window part: a library of its own (keldra-device-window.so,
// beside the suite's programs in lib/keldra), which the program loads only
// when it shows its window. A run without a window then starts without Qt's
// widgets, the window system and its fonts.

// The library's file name and the name of its entry.
inline constexpr char DeviceWindowLibrary[] = "keldra-device-window.so";
inline constexpr char DeviceWindowEntry[] = "KeldraDeviceWindow";

// The entry: the program's whole start and life with its window
// (StartProgram), its answer the exit code.
extern "C" int KeldraDeviceWindow(int Argc, char** Argv);

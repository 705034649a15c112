#pragma once

#include "platform/device/TDeviceProvider.h"

// The libmtp backend is a library of its own (keldra-device-mtp.so, beside
// the suite's programs in lib/keldra), which the device program loads the
// first time it lists the devices over USB (CreateMtpDeviceProvider): a run
// that copies a folder device starts without libmtp, libusb and what they
// load, and wakes no bus.

// The library's file name and the name of its entry.
inline constexpr char MtpModuleLibrary[] = "keldra-device-mtp.so";
inline constexpr char MtpModuleEntry[] = "KeldraMtpProvider";

// The entry: a new provider of the MTP devices, which the caller owns.
extern "C" TDeviceProvider* KeldraMtpProvider();

// The provider itself, as the library's entry makes it.
std::unique_ptr<TDeviceProvider> CreateLibmtpProvider();

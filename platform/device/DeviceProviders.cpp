#include "platform/device/TDeviceProvider.h"

TDeviceProviders CreateDeviceProviders()
{
  TDeviceProviders Providers;
  if (auto Mtp = CreateMtpDeviceProvider())
    Providers.push_back(std::move(Mtp));
  Providers.push_back(CreateFolderDeviceProvider());
  return Providers;
}

#ifndef KELDRA_HAVE_LIBMTP
std::unique_ptr<TDeviceProvider> CreateMtpDeviceProvider()
{
  return nullptr;
}
#endif

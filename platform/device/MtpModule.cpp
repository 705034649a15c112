// The entry of the MTP backend's own library (MtpModule.h).

#include "platform/device/MtpModule.h"

extern "C" __attribute__((visibility("default"))) TDeviceProvider* KeldraMtpProvider()
{
  return CreateLibmtpProvider().release();
}

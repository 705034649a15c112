#include "platform/device/TDeviceProvider.h"

#ifdef KELDRA_HAVE_LIBMTP
#include "common/InitProg.h"
#include "platform/device/MtpModule.h"

#include <cerrno>
#include <dlfcn.h>
#endif

TDeviceProviders CreateDeviceProviders()
{
  TDeviceProviders Providers;
  if (auto Mtp = CreateMtpDeviceProvider())
    Providers.push_back(std::move(Mtp));
  Providers.push_back(CreateFolderDeviceProvider());
  return Providers;
}

#ifdef KELDRA_HAVE_LIBMTP

namespace {

using namespace Qt::StringLiterals;

// The MTP provider of the backend's library, which is loaded at the first
// enumeration and stays loaded to the end: what it made lives until exit.
class TMtpModuleProvider : public TDeviceProvider
{
public:
  TDeviceError Enumerate(std::vector<TDeviceInfo>& Devices) override
  {
    Devices.clear();
    if (!FProvider)
      if (const TDeviceError Error = Load(); Error.Failed())
        return Error;
    return FProvider->Enumerate(Devices);
  }

  TDeviceError Open(const QString& Id, std::unique_ptr<TDeviceConnection>& Connection) override
  {
    Connection.reset();
    if (!FProvider)
      return {ENODEV, u"LIBMTP_Open_Raw_Device_Uncached"_s, {}};
    return FProvider->Open(Id, Connection);
  }

  bool ListsOverBus() const override { return true; }

private:
  // Loads the library; where it is missing or cannot be loaded, the
  // loader's text names the file and why.
  TDeviceError Load()
  {
    const QByteArray File = ProgramLibraryFile(MtpModuleLibrary);
    if (File.isEmpty())
      return {ELIBACC, u"dlopen"_s, QString::fromLatin1(MtpModuleLibrary)};
    void* Library = dlopen(File.constData(), RTLD_NOW | RTLD_LOCAL);
    using TEntry = TDeviceProvider* (*)();
    const auto Entry = Library ? reinterpret_cast<TEntry>(dlsym(Library, MtpModuleEntry)) : nullptr;
    if (!Entry)
      return {ELIBACC, u"dlopen"_s, QString::fromLocal8Bit(dlerror())};
    FProvider.reset(Entry());
    return {};
  }

  std::unique_ptr<TDeviceProvider> FProvider;
};

} // namespace

std::unique_ptr<TDeviceProvider> CreateMtpDeviceProvider()
{
  return std::make_unique<TMtpModuleProvider>();
}

#else

std::unique_ptr<TDeviceProvider> CreateMtpDeviceProvider()
{
  return nullptr;
}

#endif

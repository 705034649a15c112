#include "common/CryptoLib.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

const TCryptoLib& Crypto()
{
  static TCryptoLib Lib;
  static std::string Failure;
  static std::once_flag Loaded;
  std::call_once(Loaded, [] {
    // Stays loaded to the end, as a library the program was linked with.
    void* Handle = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!Handle) {
      Failure = dlerror();
      return;
    }
#define KELDRA_CRYPTO_FIND(Name)                                                                             \
  if (Failure.empty() && !(Lib.Name = reinterpret_cast<decltype(Lib.Name)>(dlsym(Handle, #Name))))           \
    Failure = "libcrypto.so.3: no " #Name;
    KELDRA_CRYPTO_FUNCTIONS(KELDRA_CRYPTO_FIND)
#undef KELDRA_CRYPTO_FIND
  });
  if (!Failure.empty())
    throw std::runtime_error(Failure);
  return Lib;
}

// Entry point of kivXML.dll. The one global state is the memory layer's:
// unloading the DLL (not the end of the process, which takes everything,
// and where another thread may have died holding a lock) gives its reserve
// back for good, which no tree uses.
#include <windows.h>

#include "memory/frame_pool.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason,
                               LPVOID reserved) {
  (void)instance;
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    kivxml::internal::CloseReserve();
  }
  return TRUE;
}

#include "Core/CEntryGuard.h"
#include "VST/CAudioWrapperVST.h"

// The DLL's entries (Tidewell.def exports VSTPluginMain, and main as its
// alias for older hosts): a new instance's record for the host, or null.
extern "C" zem::vst::AEffect* ZEM_VST_CALL VSTPluginMain(zem::vst::HostCallback host)
{
    return zem::guardEntry("VSTPluginMain", static_cast<zem::vst::AEffect*>(nullptr),
                           [&] { return CAudioWrapperVST::createEffect(host); });
}

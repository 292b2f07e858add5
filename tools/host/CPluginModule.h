#pragma once
// A plug-in DLL loaded for tidewell-host: the library and its entry point
// ("VSTPluginMain", or "main" for old plug-ins). The library stays loaded
// until the module is destroyed; destroy every instance first.

#include "VST/VstAbi.h"

#include <string>

namespace zem {
namespace host {

class CPluginModule {
public:
    CPluginModule() = default;
    CPluginModule(const CPluginModule&) = delete;
    CPluginModule& operator=(const CPluginModule&) = delete;
    ~CPluginModule();

    // `path` is UTF-8. False with a one-line reason when the file does not
    // load or exports neither entry point.
    bool load(const std::string& path, std::string& error);

    vst::PluginEntry entry() const { return entry_; }
    // "VSTPluginMain" or "main".
    const char* entryName() const { return entryName_; }
    const std::string& path() const { return path_; }

private:
    void* library_ = nullptr;
    vst::PluginEntry entry_ = nullptr;
    const char* entryName_ = "";
    std::string path_;
};

}  // namespace host
}  // namespace zem

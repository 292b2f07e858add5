#pragma once
// The plug-in's effect made in this process: the product started once for
// the whole test program (as the DLL's load does), and a scriptable host
// callback for each instance.

#include "ChainText.h"
#include "Core/CApplication.h"
#include "Core/CEntryGuard.h"
#include "Core/CErrorList.h"
#include "Core/CObject.h"
#include "ProductSetup.h"
#include "VST/CAudioWrapperVST.h"
#include "VST/EffectRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace plugintest {

class ProductEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        zem::CErrorList* err = zem::applicationStart(zem::productSetup);
        ASSERT_EQ(err, nullptr);
    }
    void TearDown() override { zem::applicationStop(); }
};

// What the host answers; one set per test (the callback has no user data
// before the effect exists).
struct HostAnswers {
    zem::vst::VstInt32 version = 2400;
    std::string product = "Test Host";
    std::string vendor = "Test Maker";
    int ioChanged = 0;
    int automate = 0;
    int updateDisplay = 0;
    int beginEdit = 0;
    int endEdit = 0;
    zem::vst::VstInt32 processLevel = 2;  // realtime
};

inline HostAnswers& hostAnswers()
{
    static HostAnswers answers;
    return answers;
}

inline zem::vst::VstIntPtr ZEM_VST_CALL testHost(zem::vst::AEffect*, zem::vst::VstInt32 opcode, zem::vst::VstInt32,
                                                 zem::vst::VstIntPtr, void* ptr, float)
{
    HostAnswers& answers = hostAnswers();
    switch (opcode) {
    case zem::vst::kHostVersion:
        return answers.version;
    case zem::vst::kHostGetProductString:
        std::strcpy(static_cast<char*>(ptr), answers.product.c_str());
        return 1;
    case zem::vst::kHostGetVendorString:
        std::strcpy(static_cast<char*>(ptr), answers.vendor.c_str());
        return 1;
    case zem::vst::kHostIOChanged:
        ++answers.ioChanged;
        return 1;
    case zem::vst::kHostAutomate:
        ++answers.automate;
        return 1;
    case zem::vst::kHostGetCurrentProcessLevel:
        return answers.processLevel;
    case zem::vst::kHostBeginEdit:
        ++answers.beginEdit;
        return 1;
    case zem::vst::kHostEndEdit:
        ++answers.endEdit;
        return 1;
    case zem::vst::kHostUpdateDisplay:
        ++answers.updateDisplay;
        return 1;
    default:
        return 0;
    }
}

// The body run as the system runs the editor's window procedure: inside a
// guarded entry, so the plug-in's calls to the host come once it is done,
// with no lock of the plug-in held.
template <typename Body>
void asSystemEntry(Body&& body)
{
    zem::guardEntry("a test's window message", std::forward<Body>(body));
}

// The rest of the scope as one such entry: the calls to the host come at
// its end.
class SystemEntryScope {
public:
    SystemEntryScope() = default;
    ~SystemEntryScope() { entry.finish(); }
    SystemEntryScope(const SystemEntryScope&) = delete;
    SystemEntryScope& operator=(const SystemEntryScope&) = delete;

private:
    zem::CCallOutEntry entry;
};

// A new effect for the current answers, or null.
inline CAudioWrapperVST* makeEffect()
{
    zem::vst::AEffect* record = CAudioWrapperVST::createEffect(&testHost);
    return record ? static_cast<CAudioWrapperVST*>(zem::CVstEffect::fromAeffect(record)) : nullptr;
}

// An effect closed through the dispatcher, as the host closes it.
struct EffectDeleter {
    void operator()(CAudioWrapperVST* effect) const
    {
        if (effect)
            effect->getAeffect()->dispatcher(effect->getAeffect(), zem::vst::kEffectClose, 0, 0, nullptr, 0.0f);
    }
};
using EffectPtr = std::unique_ptr<CAudioWrapperVST, EffectDeleter>;

// A new effect for fresh answers with this version, product and vendor.
inline EffectPtr effectFor(zem::vst::VstInt32 version, const char* product, const char* vendor)
{
    HostAnswers& answers = hostAnswers();
    answers = HostAnswers();
    answers.version = version;
    answers.product = product;
    answers.vendor = vendor;
    return EffectPtr(makeEffect());
}

// As in a host that has closed thousands of instances: the closed records'
// quarantine is full (VST/EffectRecords.h), so each new instance takes the
// record of one closed long before, and an instance that comes and goes
// leaves nothing behind.
inline void fillRecordQuarantine()
{
    std::vector<zem::vst::AEffect*> records;
    for (int i = 0; i <= zem::kEffectRecordQuarantine; ++i)
        records.push_back(&zem::takeEffectRecord());
    for (zem::vst::AEffect* record : records)
        zem::retireEffectRecord(*record);
}

// A setting of the shared "project" object changed while the scope lives;
// instances created meanwhile read it.
class ProjectSetting {
public:
    ProjectSetting(const char* name, const char* value)
        : project(zem::CObject::getSharedRoot()->findObject("project")), name(name)
    {
        old = project->getStringAttrCopy(name, zem::emptyString);
        EXPECT_EQ(zemtest::takeChain(project->setAttribute(name, value, true)), "");
    }
    ~ProjectSetting() { EXPECT_EQ(zemtest::takeChain(project->setAttribute(name, old, true)), ""); }
    ProjectSetting(const ProjectSetting&) = delete;
    ProjectSetting& operator=(const ProjectSetting&) = delete;

private:
    zem::CObject* project;
    const char* name;
    zem::CString old;
};

}  // namespace plugintest

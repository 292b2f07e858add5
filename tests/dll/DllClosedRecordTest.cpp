// A host that calls an instance's record after its close returned, through
// the built DLL: whatever state the editor was in, every entry gives the
// neutral answer, the process lives and nothing is caught as a crash.

#include "ClosedRecord.h"
#include "PluginDll.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace zem::vst;

namespace {

VstIntPtr ZEM_VST_CALL quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    VstIntPtr identity = 0;
    return zemtest::answerHostIdentity(opcode, ptr, identity) ? identity : 0;
}

}  // namespace

TEST(DllClosedRecord, EveryEntryAnswersNeutrallyWithoutACrash)
{
    SetEnvironmentVariableW(L"TIDEWELL_NO_ERROR_WINDOW", L"1");
    zemtest::PluginLogFile log("dll-closed-record.log");
    HMODULE module = LoadLibraryW(zemtest::pluginDllPath().c_str());
    ASSERT_NE(module, nullptr);
    auto entry = reinterpret_cast<PluginEntry>(reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(zemtest::closeAndCallRecords(entry, &quietHost), "");
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(log.crashLines(), "");
}

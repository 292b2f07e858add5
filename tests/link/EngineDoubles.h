#pragma once
// Small doubles of what the engine-side interface meets: the undo history
// (steps as labels with their merge keys; moving the position applies
// nothing), the host wrapper (gestures and counts recorded), and a registry
// with a lock of its own and a change provider.

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceHost.h"
#include "Audio/Params/CAudioParamRegistryHooks.h"
#include "Core/CStream.h"

#include "ObjectTestSupport.h"

#include <string>
#include <vector>

namespace linktest {

class TestUndoRecord : public zem::CAudioInterfaceUndoRecord {
public:
    void captureBefore(const zem::CString& paramName, int32_t group, const zem::CAudioParamStorage&, bool) override
    {
        captures.push_back(zemtest::str(paramName) + "/" + std::to_string(group));
    }
    void captureAfter(const zem::CString&, int32_t, const zem::CAudioParamStorage&, bool) override {}
    void setLabel(const zem::CString& text) override { label = zemtest::str(text); }

    std::string label;
    bool merge = false;
    int32_t mergeId = 0;
    std::vector<std::string> captures;
};

// The engine-side interface completed with a history double.
class TestInterfaceBase : public zem::CAudioInterfaceBase {
public:
    ~TestInterfaceBase() override
    {
        for (TestUndoRecord* r : steps)
            delete r;
    }
    zem::CCriticalSection& getUndoLock() override { return undoLock; }
    zem::CAudioInterfaceUndoRecord* newRecord(const zem::CString& label, bool merge, int32_t mergeId) override
    {
        auto* r = new TestUndoRecord();
        r->label = zemtest::str(label);
        r->merge = merge;
        r->mergeId = mergeId;
        return r;
    }
    void addRecord(zem::CAudioInterfaceUndoRecord* record, bool lockHeld) override
    {
        zem::CLock hold(lockHeld ? nullptr : undoLock.get());
        auto* r = static_cast<TestUndoRecord*>(record);
        if (r->captures.empty()) {
            delete r;
            return;
        }
        if (r->merge && !steps.empty() && position == int32_t(steps.size()) && steps.back()->merge &&
            steps.back()->mergeId == r->mergeId) {
            delete r;
            return;
        }
        while (int32_t(steps.size()) > position) {
            delete steps.back();
            steps.pop_back();
        }
        steps.push_back(r);
        position = int32_t(steps.size());
        onHistoryChanged();
    }
    void setPosition(int32_t newPosition, bool notify) override
    {
        zem::CLock hold(undoLock);
        if (newPosition < 0 || newPosition > int32_t(steps.size()) || newPosition == position)
            return;
        position = newPosition;
        if (notify)
            onHistoryChanged();
    }
    void writeHistory(zem::CStringArray& labels, int32_t& outPosition) override
    {
        zem::CLock hold(undoLock);
        labels.append("Undo history start");
        for (TestUndoRecord* r : steps)
            labels.append(r->label.c_str());
        outPosition = position;
    }
    zem::CAudioParamCollector* getParamCollector() { return paramCollector; }

    zem::CCriticalSection undoLock;
    std::vector<TestUndoRecord*> steps;
    int32_t position = 0;
};

class TestHost : public zem::CAudioInterfaceHost {
public:
    void beginParamEdit(zem::CAudioParam*, int32_t group, int32_t element) override
    {
        gestures.push_back("begin " + std::to_string(group) + "/" + std::to_string(element));
    }
    void endParamEdit(zem::CAudioParam*, int32_t group, int32_t element) override
    {
        gestures.push_back("end " + std::to_string(group) + "/" + std::to_string(element));
    }
    void importChannelLabels() override { ++imports; }
    int32_t getInternalChannelCount() override { return 8; }
    int32_t getGroupCount() override { return 4; }
    void getChannelCounts(int32_t& in, int32_t& out, int32_t& side) override
    {
        in = 10;
        out = 8;
        side = 2;
    }
    double getSampleRate() override { return 96000.0; }

    std::vector<std::string> gestures;
    int imports = 0;
};

// A registry: its own lock, a provider on channel 0, programs when master.
class TestLinkRegistry : public zem::CAudioParamRegistryHooks, public zem::CAudioInterfaceRegistrySource {
public:
    TestLinkRegistry(const char* fullName, bool master) : name(fullName), master(master) {}

    const zem::CString& getHierarchyPrefix() const override { return prefix; }
    bool isEnumerated() const override { return false; }
    bool addParam(const zem::CString&, zem::CAudioParam*) override { return false; }
    void onParamsBound() override {}
    void onSelectorChanged(const zem::CAudioParamChange&, const zem::CAudioParamChangeOptions&) override {}
    const zem::CString& getRegistryName() const override { return name; }

    zem::CBridgeBase* getProvider() override { return &provider; }
    bool isMaster() override { return master; }
    zem::CString getRegistryCode() override { return "QRTN"; }
    void getProgramList(int32_t form, zem::CStringArray& names, int32_t& current) override
    {
        zem::CLock hold(lock);
        current = -1;
        if (!master)
            return;
        if (form == 0) {
            for (const std::string& p : programs)
                names.append(p.c_str());
            current = currentProgram;
        } else {
            names.append("Factory A");
        }
    }

    // A program switch as a host thread makes it: the registry's lock, then
    // the history's (the program's own history), then the announcement.
    void switchProgram(TestInterfaceBase* history, int32_t index)
    {
        zem::CLock hold(lock);
        {
            zem::CLock undoHold(history->getUndoLock());
            currentProgram = index;
            history->onHistoryChanged();
        }
        provider.notify(nullptr);
    }

    void setCurrentProgram(int32_t index, const void*) override { currentProgram = index; }
    void renameProgram(int32_t, const zem::CString&, const void*) override {}
    void activateRomPreset(int32_t) override {}
    zem::CErrorList* activatePreset(zem::CInputStream&, bool, int32_t) override { return nullptr; }
    zem::CErrorList* acquirePreset(bool, int32_t, int32_t, zem::COutputStream& out, bool) override
    {
        return out.writeString("preset");
    }
    zem::CErrorList* acquireBank(bool, zem::COutputStream& out, bool) override { return out.writeString("bank"); }
    void applyPresetData(zem::CInputStream&) override {}
    void resetMaster() override {}
    void switchAB() override { ++abSwitches; }
    void copyAB() override {}

    zem::CString prefix = "none.";
    zem::CString name;
    bool master;
    zem::CCriticalSection lock;
    zem::CBridgeBase provider;
    std::vector<std::string> programs = {"QRTN:One", "QRTN:Two"};
    int32_t currentProgram = 0;
    int abSwitches = 0;
};

}  // namespace linktest

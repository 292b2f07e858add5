#pragma once
// Small doubles of what the runtime parameters call before the graph, the
// registries, the undo history and the wrapper exist: an audio environment
// (its lock and prepared flag), a registry, an undo capture, a host bridge,
// and a process consuming its input queue. Plus a collector fixture.

#include "Audio/ParamFilters/CAudioParamFilter.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioExtParamHostBridge.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamEnvironment.h"
#include "Audio/Params/CAudioParamRegistryHooks.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioParamUndoCapture.h"
#include "Core/CLock.h"
#include "Core/CObject.h"

#include "ParamTestSupport.h"

#include <mutex>
#include <string>
#include <vector>

namespace paramtest {

// "audio:audio-env" in the tests.
class TestAudioEnv : public zem::CObject, public zem::CAudioParamEnvironment {
public:
    zem::CCriticalSection& getEnvLock() override { return envLock; }
    bool isEnvPrepared() override { return prepared; }
    double getEngineTime() override { return 0.0; }

    zem::CCriticalSection envLock;
    bool prepared = false;
};

class TestRegistry : public zem::CAudioParamRegistryHooks {
public:
    TestRegistry(const char* hierarchy, bool enumerated, const char* fullName = "registry")
        : prefix(zem::CString(hierarchy) + "."), enumerated(enumerated), name(fullName)
    {
    }
    const zem::CString& getHierarchyPrefix() const override { return prefix; }
    bool isEnumerated() const override { return enumerated; }
    bool addParam(const zem::CString& paramName, zem::CAudioParam*) override
    {
        if (paramName.getLength() <= prefix.getLength() || paramName.mid(0, prefix.getLength()).compare(prefix) != 0)
            return false;
        taken.push_back(zemtest::str(paramName));
        return true;
    }
    void onParamsBound() override { ++boundCalls; }
    void onSelectorChanged(const zem::CAudioParamChange& change, const zem::CAudioParamChangeOptions&) override
    {
        selectorGroups.push_back(change.group);
    }
    const zem::CString& getRegistryName() const override { return name; }

    zem::CString prefix;
    bool enumerated;
    zem::CString name;
    std::vector<std::string> taken;
    std::vector<int> selectorGroups;
    int boundCalls = 0;
};

// A registry object of a tree (setInfo finds registries by path).
class TestRegistryObject : public zem::CObject, public TestRegistry {
public:
    TestRegistryObject() : TestRegistry("plugin", false) {}
};

class TestUndo : public zem::CAudioParamUndoCapture {
public:
    void captureBefore(const zem::CString& paramName, int32_t group, const zem::CAudioParamStorage& storage,
                       bool) override
    {
        calls.push_back("before " + zemtest::str(paramName) + " " + std::to_string(group) + " " + count(storage, group));
    }
    void captureAfter(const zem::CString& paramName, int32_t group, const zem::CAudioParamStorage& storage,
                      bool) override
    {
        calls.push_back("after " + zemtest::str(paramName) + " " + std::to_string(group) + " " + count(storage, group));
    }
    static std::string count(const zem::CAudioParamStorage& s, int32_t group)
    {
        return std::to_string(group < s.getGroupCount() ? s.getElementCount(group) : 0);
    }
    std::vector<std::string> calls;
};

// The engine-side interface's part of undo: the collector from its
// "param-collector" attribute, and a count of the history notifications.
class TestUndoObject : public zem::CAudioParamUndo {
public:
    zem::CErrorList* init() override
    {
        if (zem::CErrorList* err = CAudioParamUndo::init())
            return err;
        zem::CAudioParamCollector* found = nullptr;
        if (zem::CErrorList* err = findObjectByAttr(found, "param-collector", false))
            return err;
        setCollector(found);
        return nullptr;
    }
    void onHistoryChanged() override
    {
        ++notifications;
        zem::CStringArray labels;
        int32_t position = 0;
        writeHistory(labels, position);  // re-enters the undo lock, as the interface does
    }
    void useCollector(zem::CAudioParamCollector* collector) { setCollector(collector); }
    int notifications = 0;
};

// Records automate calls, and whether a parameter lock was held then.
class TestHostBridge : public zem::CAudioExtParamHostBridge {
public:
    void automate(int32_t index, double value) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        calls.emplace_back(index, value);
        if (probe && probe->lock.get()->OwningThread == reinterpret_cast<HANDLE>(uintptr_t(GetCurrentThreadId())))
            ++callsUnderLock;
    }
    std::vector<std::pair<int32_t, double>> taken()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return calls;
    }
    std::mutex mutex;
    std::vector<std::pair<int32_t, double>> calls;
    zem::CAudioParam* probe = nullptr;  // a parameter whose lock must not be held
    int callsUnderLock = 0;
};

// The process side of a binding: an input queue, a slot, a changed flag.
struct TestProcess {
    // Applies every event due before blockEnd, as a process does per block.
    int runBlock(double blockEnd)
    {
        int applied = 0;
        while (zem::CAudioParamChangeEvent* e = queue.front()) {
            if (e->time >= blockEnd)
                break;
            slot.applyChange(e->change);
            queue.popFront();
            ++applied;
        }
        return applied;
    }
    // Group, element, count and truncate of every queued event, in order.
    std::string describeQueue() const
    {
        std::string out;
        for (const zem::CAudioParamChangeQueue::Node* n = queue.first(); n; n = n->next) {
            const zem::CAudioParamChange& c = n->event->change;
            out += (out.empty() ? "" : " ") + std::to_string(c.group) + ":" + std::to_string(c.element) + "+" +
                   std::to_string(c.count) + (c.truncate ? "t" : "");
        }
        return out;
    }

    zem::CAudioParamChangeQueue queue;
    zem::CAudioParamStorage slot;
    bool dirty = false;
};

// A collector over a test environment, below the product's shared root.
struct CollectorFixture {
    CollectorFixture()
    {
        holder = zemtest::addInitialised(productSharedRoot(), "core:object", "holder");
        env = dynamic_cast<TestAudioEnv*>(zemtest::addInitialised(holder, "audio:audio-env", "audio-env"));
        zem::CObject* made = nullptr;
        EXPECT_EQ(zemtest::takeChain(holder->addChild(made, "audio:param-collector", "param-collector", false)), "");
        EXPECT_EQ(zemtest::takeChain(made->setAttribute("env", "^audio-env", false)), "");
        EXPECT_EQ(zemtest::takeChain(made->init()), "");
        collector = dynamic_cast<zem::CAudioParamCollector*>(made);
    }
    ~CollectorFixture() { holder->release(); }

    // A parameter with doubles, esize 1, range 0..1000, default groups as given.
    zem::CAudioParam* numeric(const char* name, const std::vector<std::vector<double>>& groups = {{0.0}})
    {
        zem::CAudioParam* p = collector->getParam(name);
        zem::CAudioParamInfo info;
        info.name = name;
        info.layout.esize = 1;
        setRange(info, 0.0, 1000.0);
        for (const auto& g : groups)
            info.defValues.append(new zem::CAudioParamValueBuffer())->assign(g.data(), int32_t(g.size()));
        p->setInfo(info, nullptr, zem::CAudioParamChangeOptions());
        return p;
    }

    zem::CObject* holder = nullptr;
    TestAudioEnv* env = nullptr;
    zem::CAudioParamCollector* collector = nullptr;
};

// One instance of the product: a root of its own holding "plugin", made
// from the shared tree's template as the wrapper makes it.
struct ProductInstance {
    ProductInstance()
    {
        productSharedRoot();
        root = zemtest::newRoot();
        EXPECT_EQ(zemtest::takeChain(root->init()), "");
        EXPECT_EQ(zemtest::takeChain(root->initAttributes()), "");
        EXPECT_EQ(zemtest::takeChain(root->initChilds()), "");
        EXPECT_EQ(zemtest::takeChain(root->createChild(plugin, "plugin", "plugin", true, nullptr, nullptr)), "");
        if (plugin)
            collector = dynamic_cast<zem::CAudioParamCollector*>(plugin->findObject(".param-collector"));
    }
    ~ProductInstance() { root->release(); }

    zem::CObject* root = nullptr;
    zem::CObject* plugin = nullptr;
    zem::CAudioParamCollector* collector = nullptr;
};

// A change of doubles of the parameter's layout.
struct DoubleChange {
    DoubleChange(zem::CAudioParam* p, int32_t group, int32_t element, std::vector<double> v, bool truncate = false)
        : values(std::move(v))
    {
        change.group = group;
        change.element = element;
        change.count = int32_t(values.size());
        change.truncate = truncate;
        change.setLayout(p->info.layout);
        change.values = values.empty() ? nullptr : values.data();
    }
    std::vector<double> values;
    zem::CAudioParamChange change;
};

// One instance with its parameters defined, its filters attached and the
// host bridge assigned.
struct HostedInstance {
    explicit HostedInstance(bool defined = true, bool hosted = true)
    {
        list = dynamic_cast<zem::CAudioExtParamList*>(instance.plugin->findObject(".ext-param-list"));
        EXPECT_NE(list, nullptr);
        if (defined) {
            define("modBypass.enable", "audio.modMain.modBypass.enable");
            for (const char* name : {"adelay", "sdelay", "audio-delay", "sample-delay"})
                define(zem::CString("modTidewell.") + name, zem::CString("audio.modMain.modTidewell.") + name);
            for (const char* name : {"filter-adelay", "filter-sdelay"}) {
                auto* def = dynamic_cast<zem::CAudioParamFilterDef*>(
                    productSharedRoot()->findObject(zem::CString("audio.modMain.modTidewell.") + name));
                zem::CAudioParamFilter* filter = def->createFilter();
                zem::CStringArray src, dst;
                src.append(zem::CString("plugin.modMain.modTidewell.") + def->sourceNames.get(0));
                dst.append(zem::CString("plugin.modMain.modTidewell.") + def->destinationNames.get(0));
                EXPECT_EQ(zemtest::takeChain(filter->init(def, instance.collector, src, dst)), "");
                filter->attach(0.0);
                filters.push_back(filter);
            }
        }
        if (hosted)
            for (int i = 0; list && i < list->getCount(); ++i)
                list->getParam(i)->setHost(i, &host);
    }
    ~HostedInstance()
    {
        for (zem::CAudioParamFilter* filter : filters)
            delete filter;
    }
    void define(const zem::CString& name, const zem::CString& defPath)
    {
        auto* def = dynamic_cast<zem::CAudioParamDef*>(productSharedRoot()->findObject(defPath));
        ASSERT_NE(def, nullptr) << zemtest::str(defPath);
        param(name)->setInfo(def->info, nullptr, zem::CAudioParamChangeOptions());
    }
    zem::CAudioParam* param(const zem::CString& name) { return instance.collector->getParam(zem::CString("plugin.modMain.") + name); }
    // An edit as the editor makes it: no source of the host's.
    void edit(const char* name, int32_t element, double value)
    {
        DoubleChange c(param(name), 0, element, {value});
        param(name)->applyChange(c.change, nullptr, zem::CAudioParamChangeOptions());
    }

    ProductInstance instance;
    zem::CAudioExtParamList* list = nullptr;
    TestHostBridge host;
    std::vector<zem::CAudioParamFilter*> filters;
};

// The values of one group of a storage.
inline std::vector<double> groupOf(const zem::CAudioParamStorage& s, int32_t group)
{
    std::vector<double> out;
    if (group < s.getGroupCount())
        for (int32_t i = 0; i < s.getElementCount(group) * s.layout.esize; ++i)
            out.push_back(s.getGroupValues(group)[i]);
    return out;
}

}  // namespace paramtest

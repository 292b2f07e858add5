/*
 * Builds the two sides of the link for the tests: an instance tree with the engine-side connector,
 * and editor trees that find it through a pointer variable. Commands decoded by the connector
 * arrive at FakeEngine, which logs them as text. For requests it fills a CEngineLinkWriter and
 * sends the message back through the same connector, to a client named by an argument or by the
 * listener id. The maps of registry and parameter listeners decide which registry commands succeed
 * and which states are sent. The connector has to exist before FakeEngine, and both before an
 * editor is opened.
 */
#include "LinkFixture.h"

#include "Core/CStream.h"

#include "LinkProductTree.h"

using namespace zem;
using namespace zemtest;

namespace linktest {

// Called by SetUp and again by openEditorOn, so an editor can also be opened without the fixture.
void registerLinkClasses()
{
    // The link's rows come with the product tree's class table.
    productSharedRoot();
    registerTestClass("test:bridge-object", objectFactory<BridgeObject>, CObject::initClassInfo);
}

// Errors become test failures but do not stop the sequence: after a refused attribute the init
// steps still run. Only a child that could not be made ends it early, with null.
CObject* addWithAttributes(CObject* parent, const char* tag, const char* name,
                           const std::map<std::string, std::string>& attributes)
{
    CObject* child = nullptr;
    EXPECT_EQ(takeChain(parent->addChild(child, tag, name, false)), "");
    if (!child)
        return nullptr;
    // The map is sorted, so attributes are set in the order of their names, not in the order the
    // caller wrote them.
    for (const auto& a : attributes)
        EXPECT_EQ(takeChain(child->setAttribute(a.first.c_str(), a.second.c_str(), false)), "");
    EXPECT_EQ(takeChain(child->init()), "");
    EXPECT_EQ(takeChain(child->initAttributes()), "");
    EXPECT_EQ(takeChain(child->initChilds()), "");
    return child;
}

// ---- The engine side's stand-in ----------------------------------------------

void FakeEngine::message(int32_t clientIndex, CEngineLinkWriter& writer)
{
    CByteBuffer blob;
    writer.finish(blob);
    connector->send(clientIndex, &blob);
}

// The tests compare this text literally, so spacing and field order matter; bools print as 0 or 1.
void FakeEngine::beginEdit(int32_t t, const CString& label, bool merge, int32_t mergeId)
{
    log("beginEdit " + std::to_string(t) + " " + str(label) + " " + std::to_string(merge) + " " +
        std::to_string(mergeId));
}

void FakeEngine::endEdit(int32_t t, const CString& label)
{
    log("endEdit " + std::to_string(t) + " " + str(label));
}

void FakeEngine::sendUndoHistory(int32_t clientIndex)
{
    log("sendUndoHistory " + std::to_string(clientIndex));
    CEngineLinkWriter w(kMsgUndoHistory);
    // Position first, then the number of labels that follow. The default single label gives 0 and
    // 1.
    w.putInt(int32_t(undoLabels.size()) - 1).putInt(int32_t(undoLabels.size()));
    for (const std::string& label : undoLabels)
        w.putString(label.c_str());
    message(clientIndex, w);
}

void FakeEngine::addParamListener(const CString& name, int32_t id)
{
    log("addParamListener " + str(name) + " " + std::to_string(id));
    // Kept so that sendParamInfoStates knows whom to answer. Adding the same id again replaces the
    // name.
    params[id] = str(name);
}

void FakeEngine::removeParamListener(int32_t id)
{
    log("removeParamListener " + std::to_string(id));
    params.erase(id);
}

void FakeEngine::sendParamInfoStates(int32_t clientIndex)
{
    log("sendParamInfoStates " + std::to_string(clientIndex));
    for (const auto& p : params) {
        // The client is part of the listener id: 65537 belongs to client 1 and is skipped when
        // client 0 asks.
        if (clientOfId(p.first) != clientIndex)
            continue;
        CEngineLinkWriter w(kMsgParamInfo);
        w.putInt(p.first).putInt(paramInfo);
        message(clientIndex, w);
    }
}

void FakeEngine::sendRegistryStates(int32_t clientIndex)
{
    log("sendRegistryStates " + std::to_string(clientIndex));
    for (const auto& r : registries)
        if (clientOfId(r.first) == clientIndex)
            sendRegistryState(r.first);
}

void FakeEngine::sendRegistryState(int32_t id)
{
    CEngineLinkWriter w(kMsgRegistryState);
    // The 2 is the number of program names after it and must change with them. The last flag is
    // the A/B state.
    w.putInt(id).putFlag(false).putString("QRTN").putInt(currentProgram).putInt(2).putString("A").putString("B").putFlag(false);
    message(clientOfId(id), w);
}

void FakeEngine::setParamValues(int32_t id, const CAudioParamChange& change, int32_t t)
{
    // Runs before the log line is added, so a hook that looks at calls does not yet see this
    // change.
    if (onSetParamValues)
        onSetParamValues(id);
    log("setParamValues " + std::to_string(id) + " " + std::to_string(t) + " group " + std::to_string(change.group) +
        " count " + std::to_string(change.count));
    // Cleared first, so a change without doubles leaves the vector empty instead of showing the
    // values of an earlier one.
    lastValues.clear();
    // A change holds count elements of esize doubles each: count 2 and esize 1 copy two values.
    if (change.dtype == 0 && change.values)
        lastValues.assign(change.values, change.values + change.count * change.esize);
    // Every listener hears the change, as the parameter's listeners do.
    CEngineLinkWriter w(kMsgParamValues);
    w.putInt(id);
    w.check(change.save(w.stream()));
    // The id decides the receiver, so a client gets its own change back as a message.
    message(clientOfId(id), w);
}

void FakeEngine::resetParamToDefault(int32_t id, int32_t group, int32_t element, int32_t t, bool firstDefault)
{
    log("resetParamToDefault " + std::to_string(id) + " " + std::to_string(group) + " " + std::to_string(element) +
        " " + std::to_string(t) + " " + std::to_string(firstDefault));
}

void FakeEngine::addRegistryListener(const CString& name, int32_t id)
{
    log("addRegistryListener " + str(name) + " " + std::to_string(id));
    // This name plays a registry that does not exist: the call is logged, but there is no entry
    // and no state message, and later registry commands with this id fail.
    if (str(name) == "missing")
        return;
    registries[id] = str(name);
    sendRegistryState(id);
}

void FakeEngine::removeRegistryListener(int32_t id)
{
    log("removeRegistryListener " + std::to_string(id));
    registries.erase(id);
}

CAudioInterfaceRegistry* FakeEngine::findRegistry(int32_t id)
{
    // One object serves as every registry, so program and preset calls land in the same log,
    // without the id. Null for an unknown id leads to the connector's "No param registry object"
    // error.
    return registries.count(id) ? this : nullptr;
}

void FakeEngine::addVizRequest(int32_t slot, const CString& name, int32_t id)
{
    log("addVizRequest " + std::to_string(slot) + " " + str(name) + " " + std::to_string(id));
}

CErrorList* FakeEngine::writeVizData(COutputStream& out)
{
    log("writeVizData");
    // Refuses before anything is written, but after the call has been logged.
    if (failWriters)
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_write writer refused");
    if (CErrorList* err = out.writeDouble(2.5))
        return err;
    return out.writeInt32(0);
}

void FakeEngine::sendExportSlotNames(int32_t clientIndex)
{
    log("sendExportSlotNames " + std::to_string(clientIndex));
    CEngineLinkWriter w(kMsgExportSlotNames);
    w.putInt(0);
    message(clientIndex, w);
}

void FakeEngine::sendInternalChannelCount(int32_t clientIndex)
{
    log("sendInternalChannelCount " + std::to_string(clientIndex));
    CEngineLinkWriter w(kMsgInternalChannelCount);
    w.putInt(internalChannels);
    message(clientIndex, w);
}

void FakeEngine::sendGroupCount(int32_t clientIndex)
{
    log("sendGroupCount " + std::to_string(clientIndex));
    CEngineLinkWriter w(kMsgGroupCount);
    w.putInt(groups);
    message(clientIndex, w);
}

void FakeEngine::sendChannelCounts(int32_t clientIndex)
{
    log("sendChannelCounts " + std::to_string(clientIndex));
    CEngineLinkWriter w(kMsgChannelCounts);
    // The three counts are told apart only by their position: inputs, outputs, side chain.
    w.putInt(inputs).putInt(outputs).putInt(sideChain);
    message(clientIndex, w);
}

void FakeEngine::sendSampleRate(int32_t clientIndex)
{
    log("sendSampleRate " + std::to_string(clientIndex));
    CEngineLinkWriter w(kMsgSampleRate);
    w.putDouble(sampleRate);
    message(clientIndex, w);
}

void FakeEngine::setCurrentProgram(int32_t index, const void* origin)
{
    // Compares pointers only; any origin other than the connector leaves the suffix out.
    log("setCurrentProgram " + std::to_string(index) + (origin == connector ? " by connector" : ""));
}

void FakeEngine::renameProgram(int32_t index, const CString& name, const void* origin)
{
    log("renameProgram " + std::to_string(index) + " " + str(name) + (origin == connector ? " by connector" : ""));
}

CErrorList* FakeEngine::activatePreset(CInputStream& in, bool fromHostState, int32_t group)
{
    CString name;
    // The preset is read before logging, so an unreadable one returns an error and leaves no line
    // in calls.
    if (CErrorList* err = in.readString(name))
        return ZEM_ERROR(err);
    log("activatePreset " + str(name) + " " + std::to_string(fromHostState) + " " + std::to_string(group));
    return nullptr;
}

CErrorList* FakeEngine::acquirePreset(bool fromFactory, int32_t index, int32_t group, COutputStream& out,
                                      bool includePersistent)
{
    // Logged before the refusal, so a test can see the request as well as its error.
    log("acquirePreset " + std::to_string(fromFactory) + " " + std::to_string(index) + " " + std::to_string(group) +
        " " + std::to_string(includePersistent));
    if (failWriters)
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_write writer refused");
    return out.writeString("preset");
}

CErrorList* FakeEngine::acquireBank(bool fromFactory, COutputStream& out, bool includePersistent)
{
    log("acquireBank " + std::to_string(fromFactory) + " " + std::to_string(includePersistent));
    if (failWriters)
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_Test_write writer refused");
    return out.writeString("bank");
}

// Has no way to return an error, unlike activatePreset. An unreadable preset therefore shows up as
// "<unreadable>" in the log, and the error is deleted here.
void FakeEngine::applyPresetData(CInputStream& in)
{
    CString name;
    CErrorList* err = in.readString(name);
    log("applyPresetData " + (err ? std::string("<unreadable>") : str(name)));
    delete err;
}

// ---- Fixture -----------------------------------------------------------------

void LinkFixture::SetUp()
{
    // Comes first, because the objects below are created by class name.
    registerLinkClasses();
    instance = newRoot();
    instance->setNotifyServer(new CNotifyServer());
    CObject* plugin = addInitialised(instance, "core:object", "plugin");
    // The names of these two objects form the path "plugin.interface-base-connector" that
    // openEditorOn gives to the client connector. Rename them together.
    base = static_cast<CAudioInterfaceBaseConnectorVST*>(
        addInitialised(plugin, "audio:interface-base-connector-vst", "interface-base-connector"));
    // The two point at each other: the engine side answers through the connector, and the
    // connector runs its commands on the engine side.
    engine = std::make_unique<FakeEngine>(base);
    base->setBase(engine.get());
    instanceVar = instance;
}

void LinkFixture::TearDown()
{
    // Detached before the tree is released, so the connector holds no pointer to the engine side
    // while it goes down. The FakeEngine itself lives until the fixture is destroyed.
    base->setBase(nullptr);
    instance->release();
}

std::unique_ptr<Editor> openEditorOn(CObject** instanceVar, const std::string& groupNames, bool posted,
                                     void* wakeWindow)
{
    registerLinkClasses();
    auto editor = std::make_unique<Editor>();
    editor->root = newRoot();
    editor->root->setNotifyServer(new CNotifyServer());
    // Passes the address of the variable, not the root it holds, so the variable has to outlive
    // the editor.
    EXPECT_EQ(takeChain(editor->root->setPointerAttr("PluginRootPtrVar", instanceVar, true)), "");
    editor->ui = static_cast<BridgeObject*>(addInitialised(editor->root, "test:bridge-object", "ui"));
    editor->bridge.wakeWindow = wakeWindow;
    // The bridge is a member of the heap-allocated Editor, so its address stays the same when the
    // unique_ptr is moved. The destructor releases the root before the bridge goes away.
    editor->ui->setBridge(&editor->bridge);
    // Any id other than the current thread's makes the tree look foreign. It is set before the
    // connector and client are added, so they start out under that owner.
    if (posted)
        editor->ui->setOwnerThread(GetCurrentThreadId() + 1);
    editor->connector = static_cast<CAudioInterfaceClientConnectorVST*>(
        addWithAttributes(editor->ui, "audio:interface-client-connector-vst", "interface-client-connector",
                          {{"base-connector", "plugin.interface-base-connector"}}));
    // Added after the connector, because its "client-connector" attribute refers to that object by
    // name.
    editor->client = static_cast<CAudioInterfaceClient*>(
        addWithAttributes(editor->ui, "audio:interface-client", "interface-client",
                          {{"client-connector", "^interface-client-connector"}, {"group-names-param", groupNames}}));
    return editor;
}

std::unique_ptr<Editor> LinkFixture::openEditor(const std::string& groupNames, bool posted, void* wakeWindow)
{
    return openEditorOn(&instanceVar, groupNames, posted, wakeWindow);
}

}  // namespace linktest

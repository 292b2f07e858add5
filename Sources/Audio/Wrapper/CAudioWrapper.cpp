/*
 * Builds one plug-in instance and takes it down again, and answers a few requests from the engine
 * side and the editor. The path is constructor, init, connect, then the destructor, which also
 * copes with an init that stopped halfway. Init creates the object tree, looks up the shared
 * engine objects in it, instantiates the main and output processes and joins them, then indexes
 * the host parameters. Connect binds what init found and runs the graph once. Size parameter
 * changes travel through listeners to updateWindowSize, and edit gestures are translated through
 * extParamIndex into host parameter indices.
 */
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Audio/Wrapper/CAudioWrapperGlobalParam.h"

#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Kernels/CDCDAWContextObject.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Modules/CModOutput.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndoRecord.h"
#include "Core/CApplication.h"
#include "Core/CApplicationData.h"
#include "Core/CCompressedChunk.h"
#include "Core/CMath.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"

#include <atomic>
#include <cmath>

namespace zem {

namespace {

// The parameters shared through a store: the meter timings per user, the
// denormal switch for every product of the maker.
struct GlobalParamRow {
    const char* path;
    // Selects CGlobalData when true and CLocalData when false; init hands the chosen store to the
    // row's CGlobalParam.
    bool makerStore;
    const char* entry;
};
constexpr GlobalParamRow globalRows[] = {
    {"plugin.modMain.meter-rmstime", false, "integration-time"},
    {"plugin.modMain.meter-releasetime", false, "release-time"},
    {"plugin.modMain.meter-peaktime", false, "peak-level-hold-time"},
    {"plugin.modMain.denorm-enable", true, "denorm-enable"},
};

// Halves go away from zero, so 100 * 1.125 = 112.5 gives 113. The cast needs a finite value within
// int32_t range, which sizePixels ensures by its checks before calling.
int32_t pixels(double x) { return int32_t(roundHalfAway(x)); }

// The editor rectangle holds 16-bit coordinates.
constexpr double kMaxWindowPixels = 32767.0;

// A size parameter's pixels at `scale`: element 0 of group 0, else its
// first default, kept within 1 to kMaxWindowPixels. False, leaving `out`,
// for a parameter that holds no numbers, has neither value, or whose value
// is not finite.
bool sizePixels(CAudioParam* param, double scale, int32_t& out)
{
    // Refused before any element is read, so a parameter of strings, for example, is not taken for
    // a size.
    if (!param->info.isValid || param->info.layout.dtype != kParamDataDouble)
        return false;
    const CAudioParamStorage& values = param->controlStorage;
    const CAudioParamStorage& defaults = param->defaultStorage;
    double size = 0.0;
    if (values.getGroupCount() > 0 && values.getElementCount(0) > 0)
        size = values.getElementValue(0, 0);
    else if ((defaults.getGroupCount() > 0 && defaults.getElementCount(0) > 0) || defaults.getDefaultElementCount() > 0)
        size = defaults.getElementValue(0, 0);
    else
        return false;
    const double x = size * scale;
    // Tested before the limits: a NaN fails both comparisons below and would reach the integer
    // conversion, where its result is undefined.
    if (!std::isfinite(x))
        return false;
    // Limits first, rounding second. A size of 300 at scale 1.5 gives 450, 0.2 at scale 1 gives 1,
    // and 40000 at scale 1 gives 32767.
    out = pixels(x < 1.0 ? 1.0 : (x > kMaxWindowPixels ? kMaxWindowPixels : x));
    return true;
}

}  // namespace

namespace {

// Instances alive in the process: the last one's end is the stores' last
// chance to write what is still pending.
std::atomic<int> liveInstances{0};

}  // namespace

CAudioWrapper::CAudioWrapper()
{
    // Counted here and not in init, so that an instance whose init failed still balances the
    // decrement in the destructor.
    liveInstances.fetch_add(1);
}

// Reads both sizes under both locks, so the pair belongs together, and compares it with the stored
// size so that an unchanged result causes no host request.
int CAudioWrapper::updateWindowSize()
{
    if (!useWindowResizing || !paramWinWidth || !paramWinHeight)
        return 0;
    int32_t width = 0, height = 0;
    {
        CLock widthLock(paramWinWidth->getLock());
        CLock heightLock(paramWinHeight->getLock());
        // Both results go into locals first: if the height is unusable, the stored width is left
        // alone too.
        if (!sizePixels(paramWinWidth, uiScale, width) || !sizePixels(paramWinHeight, uiScale, height))
            return 0;
        if (width == windowWidth && height == windowHeight)
            return 1;
        // Stored before the host is asked and kept whatever sizeWindow answers, so a second call
        // with the same sizes returns 1 without asking again.
        windowWidth = width;
        windowHeight = height;
    }
    // The host is told with the size parameters' locks left.
    return sizeWindow(width, height);
}

void CAudioWrapper::CProgramChangeBridge::update(const CBridgeNotice* notice)
{
    // A missing notice counts as a change by someone else. Changes the wrapper sent itself are
    // skipped.
    if (owner && (!notice || notice->sender != owner))
        owner->updateDisplay();
}

void CAudioWrapper::CWinSizeParamListener::update(const CBridgeNotice* notice)
{
    // The cast is unchecked, so this listener may be attached only to channels whose notices are
    // CAudioParamChangeNotice, as init does with the size parameters.
    const auto* n = static_cast<const CAudioParamChangeNotice*>(notice);
    // With a lock context the sender still holds the changed parameter's lock, so the work is
    // queued on that context; without one it runs at once.
    if (n && n->lockContext)
        n->lockContext->defer(this, 0, 0.0);
    else
        runDeferred(0, 0.0);
}

// The arguments are ignored because updateWindowSize reads the current sizes itself.
void CAudioWrapper::CWinSizeParamListener::runDeferred(int32_t, double)
{
    if (owner)
        owner->updateWindowSize();
}

// Takes things down in the order of dependence: host links and listeners first, then the
// processes, the global parameters and last the object tree that the others take their objects
// from.
CAudioWrapper::~CAudioWrapper()
{
    // The host-facing slots are gone by now: nothing may report through them.
    connected = false;
    if (extParams)
        for (int i = 0; i < extParams->getCount(); ++i)
            extParams->getParam(i)->setHost(i, nullptr);
    programChangeBridge.attach(nullptr, 0);
    for (CWinSizeParamListener& listener : winSizeListeners)
        listener.attach(nullptr, 0);
    // Every step tolerates what a failed init left null.
    if (mainProcess)
        mainProcess->unlink();
    // The main process is unlinked from the graph before it is deleted, while the output process
    // it feeds still exists.
    delete mainProcess;
    mainProcess = nullptr;
    delete outputProcess;
    outputProcess = nullptr;
    // An alias of outputProcess, already deleted above, so it is only cleared.
    outputModule = nullptr;
    // Bridges first: nothing reaches a global parameter while the tree goes.
    for (int i = globalParams.getCount() - 1; i >= 0; --i)
        delete globalParams[i];
    globalParams.setCount(0);
    // The engine, environment and collector pointers were looked up in this tree, so it is
    // released after the processes and bridges that were given them.
    if (root)
        root->release();
    root = nullptr;
    extParamIndex.clear();
    // fetch_sub returns the count before the subtraction, so 1 means this was the last live
    // instance.
    if (liveInstances.fetch_sub(1) == 1)
        finishPendingStoreWrites();
}

// Stops at the first error and returns it, leaving the members set so far for the destructor. The
// steps depend on their order: the tree gives the project, the project gives the attributes, and
// the process context must be filled before the processes are instantiated.
CErrorList* CAudioWrapper::init()
{
    if (!CApplication::get())
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CAudioWrapper_init_NoApp No application object created.");
    if (CErrorList* err = CApplication::initRootObject(root, emptyString))
        return ZEM_ERROR(err);
    if (CErrorList* err = root->createChild(plugin, "plugin", "plugin", true, nullptr, nullptr))
        return ZEM_ERROR(err);
    if (CErrorList* err = root->findObjectChecked(plugin, "plugin"))
        return ZEM_ERROR(err);
    sidechain = plugin->getBoolAttr("sidechain", false);
    if (CErrorList* err = plugin->findObjectChecked(project, "shared::project"))
        return ZEM_ERROR(err);
    appName = project->getStringAttrCopy("app-name", emptyString);
    appVendor = project->getStringAttrCopy("app-vendor", emptyString);
    if (appName.isEmpty())
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CAudioWrapper_init_PluginNameEmpty Plug-in name is empty.");
    if (appVendor.isEmpty())
        return ZEM_ERROR(nullptr, emptyString, "@zemstr_CAudioWrapper_init_VendorNameEmpty Vendor name is empty.");
    internalChannelCount = project->getIntAttr("plugin-intchannel-count", 0);
    // The upper limit matches skipInputs, which has kMaxChannels entries and is filled by connect.
    if (internalChannelCount < 1 || internalChannelCount > kMaxChannels)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioWrapper_init_InvalidIntChannelCount Invalid 'plugin-intchannel-count' "
                         "attribute value.");
    groupCount = project->getIntAttr("plugin-group-count", 0);
    if (groupCount < 1 || groupCount > 8)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioWrapper_init_InvalidGroupCount Invalid 'plugin-group-count' attribute value.");
    if (CErrorList* err = acquirePluginCode())
        return ZEM_ERROR(err);
    if (CErrorList* err = parseVersion())
        return ZEM_ERROR(err);

    if (CErrorList* err = plugin->findObjectChecked(contextObject, "plugin.dcdaw-context"))
        return ZEM_ERROR(err);
    if (CErrorList* err = plugin->findObjectChecked(audioEnv, "plugin.audio-env"))
        return ZEM_ERROR(err);
    if (CErrorList* err = plugin->findObjectChecked(collector, "plugin.param-collector"))
        return ZEM_ERROR(err);
    if (CErrorList* err = plugin->findObjectChecked(vizCollector, "plugin.viz-collector"))
        return ZEM_ERROR(err);
    if (CErrorList* err = plugin->findObjectChecked(interfaceBase, "plugin.interface-base"))
        return ZEM_ERROR(err);
    if (CErrorList* err = plugin->findObjectChecked(extParams, "plugin.ext-param-list"))
        return ZEM_ERROR(err);
    if (CErrorList* err = plugin->findObjectChecked(registry, "plugin.param-registry"))
        return ZEM_ERROR(err);
    if (CErrorList* err = plugin->findObjectChecked(mainDef, "shared::audio.modMain"))
        return ZEM_ERROR(err);
    if (CErrorList* err = plugin->findObjectChecked(outputDef, "shared::audio.modOutput"))
        return ZEM_ERROR(err);

    engine = contextObject->getEngine();
    // Both instantiate calls below receive a pointer to this context, so its members have to be
    // set by then.
    processContext.env = audioEnv;
    processContext.engine = engine;
    processContext.collector = collector;
    processContext.vizCollector = vizCollector;

    paramOversamplingMode = collector->getParam("plugin.modMain.host-oversampling-mode");
    paramOffline = collector->getParam("plugin.modMain.host-offline");
    paramLatencyChange = collector->getParam("plugin.modMain.host-latency-change");
    paramBypass = collector->getParam("plugin.modMain.modBypass.enable");
    useHostBpm = project->getBoolAttr("use-host-bpm", false);
    if (useHostBpm) {
        // A start value no real tempo equals, so the first setTempo differs from it and reaches
        // the parameter. The field's default of 0.0 is replaced only when the host tempo is used.
        hostTempo = -1.0;
        paramBpm = collector->getParam("plugin.modMain.host-bpm");
    }
    useHostRecording = project->getBoolAttr("use-host-recording", false);
    if (useHostRecording) {
        hostRecording = false;
        paramRecording = collector->getParam("plugin.modMain.host-rec");
    }

    if (CErrorList* err = mainDef->instantiate(&mainProcess, &mainName, &processContext, 0.0, 0, 0, false, false,
                                               false))
        return ZEM_ERROR(err);
    if (CErrorList* err = outputDef->instantiate(&outputProcess, &outputName, &processContext, 0.0, 0, 0, false,
                                                 false, false))
        return ZEM_ERROR(err);
    // Presets applied before the first pass builds the processes find their
    // parameters' definitions through these.
    collector->addDefinitionRoot(mainName, mainDef->getFullName());
    collector->addDefinitionRoot(outputName, outputDef->getFullName());
    // The process is kept under two types: the base pointer owns it, and this one gives access to
    // what CModOutput adds. A failed cast ends init, and the destructor deletes the process.
    outputModule = dynamic_cast<CModOutput*>(outputProcess);
    if (!outputModule)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioWrapper_init_InvalidOutProcessType Output process object "
                         "'shared::audio.modOutput' is not of required 'CModOutput' type.");

    // The scale the graphics were loaded at, not whatever the store holds by now.
    uiScale = zem::uiScale;
    // A project width of 400 at scale 1.5 starts at 600 pixels. These sizes remain when resizing
    // is off or the size parameters give none.
    windowWidth = pixels(project->getIntAttr("window-width", 100) * uiScale);
    windowHeight = pixels(project->getIntAttr("window-height", 100) * uiScale);
    useWindowResizing = project->getBoolAttr("use-window-resizing", false);
    if (useWindowResizing) {
        paramWinWidth = collector->getParam("plugin.modMain.winsize-width");
        paramWinHeight = collector->getParam("plugin.modMain.winsize-height");
        // Runs before the listeners are attached and its answer is ignored: a 0 for unusable
        // parameters just leaves the project's size in place.
        updateWindowSize();
        CAudioParam* sizeParams[2] = {paramWinWidth, paramWinHeight};
        for (int i = 0; i < 2; ++i) {
            winSizeListeners[i].setOwner(this);
            winSizeListeners[i].attach(collector, CBridgeChannel(sizeParams[i]));
        }
    }

    for (const auto& row : globalRows) {
        auto* global = new CGlobalParam();
        // Appended before its init, so the destructor's loop finds and deletes it.
        globalParams.append(global);
        global->init(collector, row.path,
                     row.makerStore ? static_cast<CApplicationData*>(&CGlobalData::instance) : &CLocalData::instance,
                     row.entry);
    }

    // This feed is where runSlice finds the queue for host samples; prepare puts the first queue
    // into it.
    hostInput = mainProcess->addInput(0, 0, 0.0);
    mainProcess->connect(outputProcess, 0, 0);

    for (int i = 0; i < extParams->getCount(); ++i) {
        CAudioExtParam* ext = extParams->getParam(i);
        ext->setHost(i, this);
        // Maps parameter, element and group back to the host index. Element 2 of group 3 gets the
        // key (2 << 8) | 3 = 515; a group below 256 cannot run into the element's bits. If two
        // host parameters share a key, the later index replaces the earlier one.
        if (CAudioParam* param = ext->getParam())
            extParamIndex.findOrInsert(param).findOrInsert((ext->getElementIndex() << 8) | ext->getGroup()) = i;
    }
    sideChainChannels = 0;
    inputChannels = outputChannels = 1;
    // Makes the first prepare create the host input queue, even if the host keeps the channel
    // counts set here.
    reconfigure = true;

    CString text;
    // A read error is logged and not returned, so a bad setting does not stop the plug-in from
    // loading; the text then holds the fallback or what could be read.
    logError(readStoreSetting("oversampling-level", "1", text));
    // Used by setOffline: level 1 at 48000 Hz gives offline mode 2, and at 96000 Hz mode 1.
    oversamplingLevel = text.toInt(1);
    logError(readStoreSetting("force-2ch", "0", text));
    force2ch = text == "1" || text == "true";
    return nullptr;
}

CErrorList* CAudioWrapper::readStoreSetting(const char* entry, const char* fallback, CString& text)
{
    CByteBuffer bytes;
    CGlobalData::instance.read(entry, bytes, kChunkIdString, false);
    // Set before the first return, so the caller has a usable text on every path.
    text = fallback;
    if (bytes.getSize() == 0)
        return nullptr;
    CMemoryReader reader(bytes.getData(), bytes.getSize());
    CString stored;
    // The error is held back until the text has been taken, so a partly read string is still
    // handed over along with it.
    CErrorList* err = reader.readString(stored);
    if (!stored.isEmpty())
        text = stored;
    return err ? ZEM_ERROR(err) : nullptr;
}

CErrorList* CAudioWrapper::parseVersion()
{
    const CString& text = project->getStringAttr("app-version");
    CStringArray pieces;
    text.split(pieces, '.', true);
    const int count = pieces.getCount();
    int32_t numbers[3] = {0, 0, 0};
    // Also guards the array: the loop below runs only when count fits the three entries of
    // numbers.
    bool valid = count == 2 || count == 3;
    for (int i = 0; valid && i < count; ++i) {
        bool ok = false;
        numbers[i] = pieces.get(i).toInt(-1, &ok);
        if (!ok || numbers[i] < 0)
            valid = false;
    }
    if (!valid)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioWrapper_parseVersion_InvalidVersion Invalid version number in string "
                         "'%1'.",
                         text);
    versionMajor = numbers[0];
    versionMinor = numbers[1];
    versionBuild = numbers[2];
    return nullptr;
}

CErrorList* CAudioWrapper::acquirePluginCode()
{
    const CString& code = project->getStringAttr("plugin-code");
    if (code.getLength() != 4)
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CAudioWrapper_acquirePluginCode_PluginCodeError Invalid plug-in code in string "
                         "'%1'.",
                         code);
    // The sum rule: wide units above 255 carry into the higher bytes.
    uint32_t packed = 0;
    // The first character lands in the highest byte: "ABCD" gives 0x41424344.
    for (int i = 0; i < 4; ++i)
        packed += uint32_t(code.charAt(i)) << (8 * (3 - i));
    uniqueId = packed;
    return nullptr;
}

// Needs a successful init, since it uses the objects found there without checking them.
void CAudioWrapper::connect()
{
    interfaceBase->setHost(this);
    programChangeBridge.setOwner(this);
    programChangeBridge.attach(registry, 0);
    collector->bindRegistries();
    const int32_t channels = internalChannelCount < kMaxChannels ? internalChannelCount : kMaxChannels;
    // One block for all channels, kSkipFrames doubles each: 2 channels take 16384 doubles, and
    // channel 1 starts at 8192. The contents start undefined; skipBlock writes the frames it
    // counts as kept, and runSkipped reads no others from here.
    skipStore.reset(new double[size_t(channels > 0 ? channels : 1) * kSkipFrames]);
    for (int32_t c = 0; c < channels; ++c)
        skipInputs[c] = skipStore.get() + size_t(c) * kSkipFrames;
    prepare();
    suspend();
    // Set last, so the host operations stay silent while the pass above runs.
    connected = true;
}

void CAudioWrapper::importChannelLabels()
{
    CAudioParam* names = collector->getParam("plugin.modMain.io-params.in-channel-names");
    CAudioParamUndoRecord* record = nullptr;
    {
        CAudioParamLockContext paramLock(names->getLock(), nullptr);
        CAudioParamData items;
        CAudioParamValueBuffer ids;
        {
            // Held only while the labels are compared and copied. Its block ends before the change
            // is applied, so applyChange does not run under this leaf lock.
            CLock labelLock(lock);
            const int n = channelLabels.getCount();
            if (n == 0)
                return;
            bool same = true;
            for (int i = 0; same && i < n; ++i)
                same = names->getStringValue(0, i) == channelLabels.get(i);
            if (same)
                return;
            ids.allocate(n);
            // The texts go into items, and the change carries their ids as doubles, one for each
            // channel.
            for (int i = 0; i < n; ++i)
                ids.getValues()[i] = double(items.addString(channelLabels.get(i)));
        }
        const CAudioParamInfo& info = names->info;
        if (!info.isValid || info.layout.esize != 1 || info.layout.dtype != kParamDataString)
            return;
        // Created after the last early return, so none of those paths has a record to free. From
        // here addRecord takes it over.
        record = new CAudioParamUndoRecord("Channel label import", false, -1);
        CAudioParamChange change;
        change.count = ids.getCount();
        change.source = this;
        change.setLayout(info.layout);
        // The change points into ids and items, which are locals, so both must outlive the
        // applyChange call below.
        change.values = ids.getValues();
        change.data = &items;
        CAudioParamChangeOptions options;
        options.undo = record;
        names->applyChange(change, &paramLock, options);
    }
    // The undo lock comes before any parameter's lock (undo and redo apply
    // changes under it), so the step is handed over once the parameter's
    // lock is left; the history deletes a record that captured nothing.
    interfaceBase->addRecord(record);
}

void CAudioWrapper::getChannelCounts(int32_t& inputs, int32_t& outputs, int32_t& sideChain)
{
    // The same lock under which the format setters change the counts, so an input count and its
    // side-chain count are read as one state.
    CLock guard(audioEnv->getLock());
    inputs = inputChannels;
    outputs = outputChannels;
    sideChain = sideChainChannels;
}

double CAudioWrapper::getSampleRate()
{
    CLock guard(audioEnv->getLock());
    return audioEnv->sampleRate;
}

// Looks the element up in extParamIndex, using the key init built. An element that no host
// parameter stands for is ignored, so the host hears nothing of its edits.
void CAudioWrapper::beginParamEdit(CAudioParam* param, int32_t group, int32_t element)
{
    auto found = extParamIndex.find(param);
    if (found.isEnd())
        return;
    auto index = found.value().find((element << 8) | group);
    if (!index.isEnd())
        beginEdit(index.value());
}

void CAudioWrapper::endParamEdit(CAudioParam* param, int32_t group, int32_t element)
{
    auto found = extParamIndex.find(param);
    if (found.isEnd())
        return;
    // The key must be packed exactly as in beginParamEdit and init, or an edit begun at the host
    // would not be ended.
    auto index = found.value().find((element << 8) | group);
    if (!index.isEnd())
        endEdit(index.value());
}

}  // namespace zem

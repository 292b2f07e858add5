#include "Core/CApplication.h"

#include "Core/CApplicationData.h"
#include "Core/CByteBuffer.h"
#include "Core/CCallOut.h"
#include "Core/CClassInfo.h"
#include "Core/CCompressedChunk.h"
#include "Core/CErrorList.h"
#include "Core/CMemoryReader.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Core/CResource.h"
#include "Core/CSystem.h"
#include "Core/CThread.h"
#include "Core/Log.h"
#include "Core/ProductIdentity.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace zem {

HINSTANCE moduleHandle = nullptr;

namespace {

constexpr double kMinUIScale = 0.5;
constexpr double kMaxUIScale = 4.0;

CApplication* application = nullptr;
// The running setup and how many of its steps have started.
const CApplicationSetup* runningSetup = nullptr;
int startedSteps = 0;

void finishSteps()
{
    while (startedSteps > 0) {
        --startedSteps;
        runningSetup->steps[startedSteps].finish();
    }
    runningSetup = nullptr;
}

// Releases the shared tree when the process ends. Registered when the first
// shared root is published, after every namespace-scope static has been
// built, so the C runtime runs it before destroying any of them: the tree's
// objects still find their class infos, the data stores and the bridge
// registry. A flag rather than a function-local static, whose guard costs
// the threads runtime a mutex per load that it never destroys.
std::atomic<bool> sharedRootReleaseRegistered{false};

void releaseSharedRootAtExit()
{
    CApplication::releaseSharedObject();
}

void ensureSharedRootRelease()
{
    if (!sharedRootReleaseRegistered.exchange(true))
        atexit(releaseSharedRootAtExit);
}

// The phases the loader runs on a root it reads, for a root without a
// definition.
CErrorList* runPhases(CObject* root)
{
    CErrorList* err = root->init();
    if (!err)
        err = root->initAttributes();
    if (!err)
        err = root->initChilds();
    return err;
}

}  // namespace

// ---- CApplication -------------------------------------------------------------------

CApplication* CApplication::get()
{
    return application;
}

CErrorList* CApplication::init(const ClassRowsFunction* classRows)
{
    logLine("Initializing application...");
    initDefaultClassInfo();
    for (const ClassRowsFunction* rows = classRows; *rows; ++rows)
        if (CErrorList* err = registerClassTable((*rows)()))
            return ZEM_ERROR(err);
    initResourceMap();
    // The application runs with whatever part of the tree was read.
    logError(initSharedObject("SharedData.xml"));
    return nullptr;
}

void CApplication::finalize()
{
    logLine("Finalizing application...");
    delete this;
}

CErrorList* CApplication::initSharedObject(const CString& name)
{
    if (CObject::getSharedRoot())
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CApplication_initSharedObject Shared object already exists.");
    ensureSharedRootRelease();
    CObject* root = new CObject();
    CObject::setSharedRoot(root);
    root->initAsRoot();
    // The shared tree has no notify server: it sends and receives nothing.
    CErrorList* err = name.isEmpty() ? runPhases(root) : root->loadFromResource(name, true);
    return err ? ZEM_ERROR(err) : nullptr;
}

CErrorList* CApplication::initRootObject(CObject*& out, const CString& name)
{
    if (!CObject::getSharedRoot())
        return ZEM_ERROR(nullptr, emptyString,
                         "@zemstr_CApplication_initRootObject No shared object created.");
    CObject* root = new CObject();
    root->initAsRoot();
    root->setNotifyServer(new CNotifyServer());
    CErrorList* err = name.isEmpty() ? runPhases(root) : root->loadFromResource(name, true);
    if (err) {
        err = ZEM_ERROR(err);
        root->release();
        return err;
    }
    out = root;
    return nullptr;
}

void CApplication::releaseSharedObject()
{
    CObject* root = CObject::getSharedRoot();
    if (!root)
        return;
    CObject::setSharedRoot(nullptr);
    root->release();
}

int CApplication::runMessageLoop()
{
    MSG message;
    CCallOutLoop loop("the application's message loop");
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0 || got == -1)
            return int(got);
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

double CApplication::parseUIScale(const CString& text)
{
    const int n = text.getLength();
    int i = 0;
    const bool negative = n > 0 && text.charAt(0) == '-';
    if (negative)
        ++i;

    // The integer part stops growing once it is far beyond any sane scale;
    // fraction digits beyond 18 add nothing a double can hold.
    constexpr uint64_t kIntegerLimit = 1000000;
    constexpr int kMaxFractionDigits = 18;
    uint64_t integer = 0;
    uint64_t numerator = 0;
    uint64_t denominator = 1;
    int fractionDigits = 0;
    bool inFraction = false;
    for (; i < n; ++i) {
        const unsigned c = text.charAt(i);
        if (c >= '0' && c <= '9') {
            if (!inFraction) {
                if (integer < kIntegerLimit)
                    integer = integer * 10 + (c - '0');
            } else if (fractionDigits < kMaxFractionDigits) {
                numerator = numerator * 10 + (c - '0');
                denominator *= 10;
                ++fractionDigits;
            }
        } else if ((c == '.' || c == ',') && !inFraction) {
            inFraction = true;
        } else {
            return 1.0;
        }
    }
    double scale = double(integer) + double(numerator) / double(denominator);
    if (negative)
        scale = -scale;
    // An empty text reads as 0 and falls out here too.
    if (!std::isfinite(scale) || scale < kMinUIScale || scale > kMaxUIScale)
        return 1.0;
    return scale;
}

double CApplication::readUIScale()
{
    CByteBuffer data;
    CLocalData::instance.read("ui-scale", data, kChunkIdString, false);
    CString text = "1.0";
    if (data.getSize() > 0) {
        text.clear();
        CMemoryReader reader(data.getData(), data.getSize());
        logError(reader.readString(text));
    }
    return parseUIScale(text);
}

// ---- Start and finish ---------------------------------------------------------------

CErrorList* applicationStart(const CApplicationSetup& setup)
{
    CFloatingPointGuard guard;
    CSystem::initModulePath();
    uiScale = CApplication::readUIScale();

    CString prefix = kMakerName;
    prefix.appendText(kProductName);

    finishSteps();
    runningSetup = &setup;
    for (int i = 0; i < setup.stepCount; ++i) {
        if (CErrorList* err = setup.steps[i].start(prefix)) {
            finishSteps();
            return ZEM_ERROR(err);
        }
        startedSteps = i + 1;
    }

    application = new CApplication();
    if (CErrorList* err = application->init(setup.classRows)) {
        application->finalize();
        application = nullptr;
        finishSteps();
        return ZEM_ERROR(err);
    }
    return nullptr;
}

void applicationStop()
{
    CFloatingPointGuard guard;
    // The shared tree stays: it is released at process end.
    if (application) {
        application->finalize();
        application = nullptr;
    }
    finishSteps();
}

CApplicationHolder::CApplicationHolder(const CApplicationSetup& setup) : startError(applicationStart(setup)) {}

CApplicationHolder::~CApplicationHolder()
{
    applicationStop();
    delete startError;
}

CErrorList* CApplicationHolder::takeStartError()
{
    CErrorList* err = startError;
    startError = nullptr;
    return err;
}

}  // namespace zem

// The editor's visualisation exchange: its rate and timeout, polling, due
// times, matching of subscriptions, lost data, clear, slot names, and the
// request withdrawn when a listener subscribes again.

#include "Audio/Link/CLinkWake.h"
#include "Audio/Link/CVizExchange.h"
#include "Core/CTimer.h"

#include "LinkFixture.h"

using namespace zem;
using namespace zemtest;
using namespace linktest;

namespace {

// Drives the visualisation exchange by hand: tests build payloads, feed them in and call onTimer
// in place of the running timer. A payload carries the current time and batches of records; those
// due by that time go to the listeners whose subscription matches, and later ones wait for a
// payload with a later time. Each timer tick polls the engine side and counts towards the timeout
// after which listeners are told once that data is lost. Viewer notes what it receives as text, in
// order, so a test can compare whole sequences.
class Viewer : public CVizExchangeListener {
public:
    void onVizDataLost() override { seen.push_back("lost"); }
    void onVizData(const CString& name, const CAudioVizData& record) override
    {
        // The cast is unchecked, so only meters may be fed to a Viewer; payload builds nothing
        // else. std::to_string prints six decimals, hence "rms 1.000000" for a reading of 1.
        seen.push_back(str(name) + " " + std::to_string(static_cast<const CAudioVizDataMeter&>(record).reading0));
    }
    std::vector<std::string> seen;
};

// Filled by position in the tests, so the order of the fields matters: {3, 0, 7, 0, 5} is reading
// 3, time 0, group 7, index 0, slot 5. Slot -1 marks a record of the instance's own.
struct Rec {
    double reading;
    double time;
    int32_t group;
    int32_t index;
    int32_t slot;
};

// A message 40 payload: the time, then one batch per (name, records).
Bytes payload(double now, const std::vector<std::pair<std::string, std::vector<Rec>>>& batches)
{
    CMemoryWriteBuffer buffer;
    CMemoryWriteBuffer scratch;
    EXPECT_EQ(takeChain(buffer.writeDouble(now)), "");
    for (const auto& b : batches) {
        // The count precedes the name, and one envelope per record follows.
        EXPECT_EQ(takeChain(buffer.writeInt32(int32_t(b.second.size()))), "");
        EXPECT_EQ(takeChain(buffer.writeString(b.first.c_str())), "");
        for (const Rec& r : b.second) {
            CAudioVizDataMeter m;
            m.reading0 = r.reading;
            m.time = r.time;
            m.group = r.group;
            m.index = r.index;
            m.slot = r.slot;
            EXPECT_EQ(takeChain(CAudioVizData::writeEnvelope(buffer, m, scratch)), "");
        }
    }
    // A count of zero, with no name after it, ends the list of batches.
    EXPECT_EQ(takeChain(buffer.writeInt32(0)), "");
    return bytesOf(buffer);
}

class VizExchangeTest : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        // The timer class is registered once per process, and the fixture runs for every test, so
        // only the first run initialises it. It has to be there before an exchange creates its
        // timer child.
        if (!CTimerClass::get().isRegistered()) {
            ASSERT_EQ(takeChain(CTimerClass::get().init("TidewellLinkTest")), "");
        }
        editor = openEditor();
    }
    // The editor goes before the instance, as the effect closes it first.
    void TearDown() override
    {
        editor.reset();
        LinkFixture::TearDown();
    }
    CVizExchange* makeExchange(const char* fps)
    {
        std::map<std::string, std::string> attributes{{"interface-client", "^interface-client"}};
        // A null fps leaves the attribute out altogether, which lets a test see the default rate.
        if (fps)
            attributes["viz-fps"] = fps;
        return static_cast<CVizExchange*>(addWithAttributes(editor->ui, "ui:viz-exchange", "viz-exchange", attributes));
    }
    void feed(CVizExchange* x, const Bytes& bytes)
    {
        CMemoryReader in = readerOf(bytes);
        EXPECT_EQ(takeChain(x->processVizData(in)), "");
    }
    std::unique_ptr<Editor> editor;
};

TEST_F(VizExchangeTest, RateAndTimeoutFromVizFps)
{
    struct Case {
        const char* fps;
        double rate;
        // The timeouts equal a quarter of the rate, rounded with halves going up: 30 gives 7.5 and
        // so 8, 2 gives 0.5 and so 1, and 1 gives 0.25 and so 0. A missing, zero or negative rate
        // becomes 1.
        int32_t timeout;
    } cases[] = {{"30.0", 30.0, 8}, {"2", 2.0, 1}, {"0", 1.0, 0}, {nullptr, 1.0, 0}, {"-5", 1.0, 0}};
    for (const Case& c : cases) {
        LogCapture log;
        engine->calls.clear();
        CVizExchange* x = makeExchange(c.fps);
        EXPECT_EQ(x->getVizFps(), c.rate);
        EXPECT_EQ(x->getTimeoutTicks(), c.timeout);
        EXPECT_EQ(editor->client->getVizProcessor(), x);
        EXPECT_EQ(engine->calls, std::vector<std::string>{"sendExportSlotNames 0"});
        ASSERT_NE(x->findChild("timer"), nullptr);
        EXPECT_EQ(dynamic_cast<CTimer*>(x->findChild("timer"))->getDoubleAttr("fps", 0), c.rate);
        x->release();
        // Release takes the exchange off the client, which would otherwise keep a pointer to an
        // object that is gone.
        EXPECT_EQ(editor->client->getVizProcessor(), nullptr);
    }
}

TEST_F(VizExchangeTest, WithoutAClientThereIsNoPoll)
{
    CObject* child = nullptr;
    ASSERT_EQ(takeChain(editor->ui->addChild(child, "ui:viz-exchange", "x", false)), "");
    ASSERT_EQ(takeChain(child->setAttribute("interface-client", "^nothing", false)), "");
    // With no client to be found, init fails before a timer child exists, so nothing can tick on a
    // half-built exchange.
    EXPECT_NE(takeChain(child->init()), "");
    EXPECT_EQ(child->findChild("timer"), nullptr);
}

TEST_F(VizExchangeTest, RecordsAreHeldUntilDueAndDeliveredFirstThen)
{
    CVizExchange* x = makeExchange("30");
    Viewer v;
    x->addListener(&v, "rms", -1, -1, -1);
    // At time 1.0 the first record is due, because a time equal to the payload's counts as due;
    // those for 1.5 and 1.2 wait.
    feed(x, payload(1.0, {{"rms", {{1, 1.0, 0, 0, -1}, {2, 1.5, 0, 0, -1}, {3, 1.2, 0, 0, -1}}}}));
    EXPECT_EQ(v.seen, std::vector<std::string>{"rms 1.000000"});
    EXPECT_EQ(x->getPendingCount(), 2);
    // At 1.3 the waiting record for 1.2 goes out before the new one, and the one for 1.5 stays
    // although it was queued earlier. Due time decides, not arrival.
    feed(x, payload(1.3, {{"rms", {{4, 1.3, 0, 0, -1}}}}));
    EXPECT_EQ(v.seen, (std::vector<std::string>{"rms 1.000000", "rms 3.000000", "rms 4.000000"}));
    // A batch whose count is negative carries nothing; reading goes on.
    Bytes b;
    putDouble(b, 2.0);
    putInt(b, -3);
    // The name is read even after a negative count; without it the zero that ends the list would
    // be misread. The time of 2.0 also releases the record held for 1.5.
    putString(b, "rms");
    putInt(b, 0);
    feed(x, b);
    EXPECT_EQ(v.seen.back(), "rms 2.000000");
    EXPECT_EQ(x->getPendingCount(), 0);
    // A payload that ends early: an error, what came before stays delivered.
    Bytes cut = payload(3.0, {{"rms", {{5, 3.0, 0, 0, -1}, {6, 3.0, 0, 0, -1}}}});
    // Ten bytes take away the closing count of 4 and the last 6 bytes of record 6, so record 5 is
    // still complete and is delivered before the error.
    cut.resize(cut.size() - 10);
    CMemoryReader in = readerOf(cut);
    EXPECT_NE(takeChain(x->processVizData(in)), "");
    EXPECT_EQ(v.seen.back(), "rms 5.000000");
}

TEST_F(VizExchangeTest, SubscriptionsMatchSlotGroupAndIndex)
{
    CVizExchange* x = makeExchange("30");
    Viewer own2, slot5, index3;
    x->addListener(&own2, "m", -1, 2, -1);
    // The group is compared only for the instance's own records: this listener asks for group 2 in
    // slot 5 and still gets record 3, which has group 7. Slot -1 in the other two subscriptions
    // means own records, so record 3 does not reach them.
    x->addListener(&slot5, "m", 5, 2, -1);
    x->addListener(&index3, "m", -1, -1, 3);
    feed(x, payload(1.0, {{"m",
                           {{1, 0, 2, 0, -1},    // own, group 2
                            {2, 0, 1, 0, -1},    // own, group 1
                            {3, 0, 7, 0, 5},     // from slot 5, any group
                            {4, 0, 2, -1, -1},   // index -1 reaches every index
                            {5, 0, 2, 4, -1},    // index 4
                            {6, 0, 1, 3, -1}}}}));  // index 3, group 1
    EXPECT_EQ(own2.seen, (std::vector<std::string>{"m 1.000000", "m 4.000000", "m 5.000000"}));
    EXPECT_EQ(slot5.seen, std::vector<std::string>{"m 3.000000"});
    EXPECT_EQ(index3.seen, (std::vector<std::string>{"m 4.000000", "m 6.000000"}));
}

TEST_F(VizExchangeTest, LostDataIsToldOnceAfterTheTimeoutAndAtClear)
{
    CVizExchange* x = makeExchange("30");
    Viewer v;
    x->addListener(&v, "rms", -1, -1, -1);
    feed(x, payload(1.0, {{"rms", {{1, 0, 0, 0, -1}}}}));
    engine->calls.clear();
    // At 30 a second the timeout is 8 ticks. Eight ticks without data are tolerated, the ninth
    // reports the loss and the tenth does not repeat it.
    for (int tick = 1; tick <= 8; ++tick)
        ASSERT_EQ(takeChain(x->onTimer()), "");
    EXPECT_EQ(v.seen.back(), "rms 1.000000");
    ASSERT_EQ(takeChain(x->onTimer()), "");
    EXPECT_EQ(v.seen.back(), "lost");
    ASSERT_EQ(takeChain(x->onTimer()), "");
    EXPECT_EQ(std::count(v.seen.begin(), v.seen.end(), "lost"), 1);
    // Every tick polls.
    EXPECT_EQ(std::count(engine->calls.begin(), engine->calls.end(), "writeVizData"), 10);
    // Clear drops what is pending and tells everybody, idle or not.
    feed(x, payload(1.0, {{"rms", {{2, 5.0, 0, 0, -1}}}}));
    EXPECT_EQ(x->getPendingCount(), 1);
    ASSERT_EQ(takeChain(x->onClear()), "");
    EXPECT_EQ(x->getPendingCount(), 0);
    EXPECT_EQ(std::count(v.seen.begin(), v.seen.end(), "lost"), 2);
    // The client's "clear" reaches it as an event.
    CByteBuffer blob;
    // The four bytes are the message code 34 as a little-endian int32.
    toBlob(Bytes{34, 0, 0, 0}, blob);
    base->send(0, &blob);
    // The sent message is only queued for the editor; serving the thread's wake-ups runs the drain
    // that brings it to the exchange.
    CLinkWake::serveThread(false);
    EXPECT_EQ(std::count(v.seen.begin(), v.seen.end(), "lost"), 3);
}

TEST_F(VizExchangeTest, ARateOfOneTellsOnTheFirstTickWithoutData)
{
    CVizExchange* x = makeExchange(nullptr);
    Viewer v;
    x->addListener(&v, "rms", -1, -1, -1);
    ASSERT_EQ(takeChain(x->onTimer()), "");
    EXPECT_TRUE(v.seen.empty());  // idle from the start: nothing to tell
    feed(x, payload(1.0, {{"rms", {{1, 0, 0, 0, -1}}}}));
    // The timeout is 0 at this rate, so a single tick without data after the payload is enough.
    ASSERT_EQ(takeChain(x->onTimer()), "");
    EXPECT_EQ(v.seen, (std::vector<std::string>{"rms 1.000000", "lost"}));
}

TEST_F(VizExchangeTest, SlotNamesReplaceTheOldOnes)
{
    CVizExchange* x = makeExchange("30");
    Bytes names;
    putInt(names, 2);
    putInt(names, 3);
    putString(names, "4: A (Main)");
    putInt(names, 0);
    putString(names, "1: B (Side)");
    CMemoryReader in = readerOf(names);
    ASSERT_EQ(takeChain(x->processExportSlotNames(in)), "");
    EXPECT_EQ(x->getExportSlotNames().getCount(), 2);
    EXPECT_EQ(str(x->getExportSlotNames().find(3).value()), "4: A (Main)");
    Bytes none;
    putInt(none, 0);
    // A list with a count of zero is valid and empties the map; names are not merged with the
    // earlier ones.
    CMemoryReader empty = readerOf(none);
    ASSERT_EQ(takeChain(x->processExportSlotNames(empty)), "");
    EXPECT_EQ(x->getExportSlotNames().getCount(), 0);
}

TEST_F(VizExchangeTest, SubscribingAgainWithdrawsTheEarlierRequest)
{
    CVizExchange* x = makeExchange("30");
    Viewer v;
    engine->calls.clear();
    x->addListener(&v, "rms", -1, -1, -1);
    x->addListener(&v, "rms", 4, -1, -1);
    // A listener has one subscription per name: the second call withdraws request 1 and then adds
    // request 2, even though only the slot differs.
    EXPECT_EQ(engine->calls, (std::vector<std::string>{"addVizRequest -1 rms 1", "removeVizRequest 1",
                                                       "addVizRequest 4 rms 2"}));
    engine->calls.clear();
    x->removeListener(&v, "rms");
    // Removing a second time finds no subscription and sends nothing, so the engine sees a single
    // removal.
    x->removeListener(&v, "rms");
    EXPECT_EQ(engine->calls, std::vector<std::string>{"removeVizRequest 2"});
    // Teardown withdraws what is still subscribed.
    x->addListener(&v, "peak", -1, -1, -1);
    engine->calls.clear();
    x->release();
    // Request numbers are not reused: this subscription got 3 although requests 1 and 2 were
    // already withdrawn.
    EXPECT_EQ(engine->calls, std::vector<std::string>{"removeVizRequest 3"});
}

}  // namespace

// Damaged blobs into both connectors (truncated, bit-flipped, random; fixed
// seeds): each one either fails or skips, or does exactly what its bytes
// say, as a small reference decoder reads them. Nothing crashes.

#include "Audio/Link/CAudioInterfaceListeners.h"
#include "Core/CStream.h"

#include "LinkFixture.h"

#include <random>
#include <sstream>

using namespace zem;
using namespace zemtest;
using namespace linktest;

namespace {

// Reads fields the way the wire format defines them; `ok` drops on the
// first field that is not there.
class ModelReader {
public:
    // Keeps a reference, so the blob has to outlive the reader. A copy of the reader shares the
    // bytes but has its own position and flags.
    explicit ModelReader(const Bytes& b) : bytes(b) {}
    // Once a read fails, ok stays false and every later read returns 0 or an empty string. Callers
    // can therefore read all fields and check ok once at the end.
    int32_t i()
    {
        if (!ok || pos + 4 > bytes.size()) {
            ok = false;
            return 0;
        }
        int32_t v;
        // Copied because a field after a string can start at any offset, for example at byte 13
        // after a code and a five-character string.
        memcpy(&v, bytes.data() + pos, 4);
        pos += 4;
        return v;
    }
    std::string s()
    {
        const int32_t n = i();
        // The cast turns a negative length into a huge one: -1 becomes 4294967295 and fails the
        // limit of 61440. Testing the limit first also keeps the sum with pos small.
        if (!ok || uint32_t(n) > 61440u || pos + uint32_t(n) > bytes.size()) {
            ok = false;
            return {};
        }
        std::string out(reinterpret_cast<const char*>(bytes.data()) + pos, size_t(n));
        for (unsigned char c : out)
            ascii = ascii && c < 0x80;
        pos += size_t(n);
        return out;
    }
    bool ok = true;
    // Drops when a string holds a byte of 0x80 or more. Such text may be logged with other bytes
    // than it was sent with, so the line is then not compared exactly.
    bool ascii = true;
    size_t pos = 0;

private:
    const Bytes& bytes;
};

// What the engine side must have done for a command blob: the fake's call
// line, or "" when the blob must fail. Registry 1 is the only one known.
std::string expectedCall(const Bytes& blob, bool& compareExactly)
{
    // The line is put together while the fields are read, even when some are missing; the check of
    // ok at the end throws such a line away.
    ModelReader m(blob);
    compareExactly = true;
    // A blob of fewer than four bytes gives code 0 and goes through that case, but ok is already
    // false and the result is "".
    const int32_t code = m.i();
    std::ostringstream o;
    auto reg = [&]() {
        // The id is judged only if it could be read. An unknown one is treated like a missing
        // field, as the command must fail either way.
        const int32_t id = m.i();
        if (m.ok && id != 1)
            m.ok = false;
    };
    auto n = [](int32_t v) { return std::to_string(v); };
    switch (code) {
    case 0: {
        // Fields go into locals, or are the only read in an output chain, so the read order never
        // depends on how a chain is evaluated.
        const int32_t t = m.i();
        const std::string l = m.s();
        const int32_t mg = m.i();
        const int32_t id = m.i();
        o << "beginEdit " << t << " " << l << " " << (mg != 0) << " " << id;
        break;
    }
    case 1: o << "cancelEdit " << m.i(); break;
    case 2: {
        const int32_t t = m.i();
        o << "endEdit " << t << " " << m.s();
        break;
    }
    case 3: o << "sendUndoHistory " << m.i(); break;
    case 4: o << "setUndoPosition " << m.i(); break;
    case 5: {
        const std::string name = m.s();
        o << "addParamListener " << name << " " << m.i();
        break;
    }
    case 6: o << "removeParamListener " << m.i(); break;
    case 7: {
        const int32_t id = m.i();
        const int32_t t = m.i();
        // The change record's own checks are the record's tests' business.
        compareExactly = false;
        // Only the start of the real line, which goes on with group and count. The caller then
        // compares just the operation name.
        o << "setParamValues " << id << " " << t;
        break;
    }
    case 8: {
        int32_t v[5];
        for (int32_t& x : v)
            x = m.i();
        // The last field is a flag: a flipped value such as 3 still logs as 1.
        o << "resetParamToDefault " << v[0] << " " << v[1] << " " << v[2] << " " << v[3] << " " << (v[4] != 0);
        break;
    }
    case 9: {
        const std::string name = m.s();
        o << "addRegistryListener " << name << " " << m.i();
        break;
    }
    case 10: o << "removeRegistryListener " << m.i(); break;
    case 11: reg(); o << "setCurrentProgram " << m.i() << " by connector"; break;
    case 12: {
        reg();
        const int32_t index = m.i();
        o << "renameProgram " << index << " " << m.s() << " by connector";
        break;
    }
    case 13: reg(); o << "activateRomPreset " << m.i(); break;
    case 14: {
        reg();
        // Read before the name, although the logged line shows it last.
        const int32_t group = m.i();
        o << "activatePreset " << m.s() << " 0 " << group;
        break;
    }
    case 15: {
        // The second int does not appear in the log line and is only skipped. The seed 1, 9, 0,
        // -1, -1 gives "acquirePreset 0 -1 -1 0".
        const int32_t id = m.i();
        m.i();
        const int32_t rom = m.i();
        const int32_t index = m.i();
        const int32_t group = m.i();
        if (m.ok && id != 1)
            m.ok = false;
        o << "acquirePreset " << (rom != 0) << " " << index << " " << group << " 0";
        break;
    }
    case 16: {
        const int32_t id = m.i();
        m.i();
        const int32_t rom = m.i();
        if (m.ok && id != 1)
            m.ok = false;
        o << "acquireBank " << (rom != 0) << " 0";
        break;
    }
    case 17: {
        reg();
        // The registry reads the preset itself and reports nothing.
        ModelReader rest = m;
        // Read through a copy, so a broken string does not clear m.ok: the command still counts as
        // run and logs "<unreadable>". The copy's ascii flag has to be taken over for the same
        // reason.
        const std::string name = rest.s();
        compareExactly = rest.ascii;
        o << "applyPresetData " << (rest.ok ? name : "<unreadable>");
        break;
    }
    case 18: reg(); o << "resetMaster"; break;
    case 19: reg(); o << "switchAB"; break;
    case 20: reg(); o << "copyAB"; break;
    case 21: {
        const int32_t slot = m.i();
        const std::string name = m.s();
        const int32_t id = m.i();
        // -1 and 0 to 47 are accepted, the same range that the protocol test checks at its edges.
        if (m.ok && (slot < -1 || slot > 47))
            m.ok = false;
        o << "addVizRequest " << slot << " " << name << " " << id;
        break;
    }
    case 22: o << "removeVizRequest " << m.i(); break;
    // The client index must be present, but the fake's line does not show it.
    case 23: m.i(); o << "writeVizData"; break;
    case 24: o << "sendExportSlotNames " << m.i(); break;
    case 25: o << "sendInternalChannelCount " << m.i(); break;
    case 26: o << "sendGroupCount " << m.i(); break;
    case 27: o << "sendChannelCounts " << m.i(); break;
    case 28: o << "sendSampleRate " << m.i(); break;
    case 29: o << "importChannelLabels"; break;
    default: return "";
    }
    (void)n;
    // Covers every case above: a missing field, a bad length, an unknown registry or a slot out of
    // range all mean that the command must fail.
    if (!m.ok)
        return "";
    compareExactly = compareExactly && m.ascii;
    return o.str();
}

// One valid blob of every command.
std::vector<Bytes> seedCommands()
{
    std::vector<Bytes> seeds;
    // The seed's index equals its command code; the change record test relies on this when it
    // takes element 7.
    for (int32_t code = 0; code <= 29; ++code) {
        Bytes b;
        putInt(b, code);
        switch (code) {
        case 0: putInt(b, 2), putString(b, "Gain"), putInt(b, 1), putInt(b, 5); break;
        case 2: putInt(b, 2), putString(b, "Done"); break;
        case 5: case 9: putString(b, "plugin.modMain.x"), putInt(b, 1); break;
        case 7: {
            // Listener id and transaction; the change record follows.
            putInt(b, 1), putInt(b, 2);
            double values[2] = {0.25, 0.75};
            CAudioParamChange change;
            change.count = 2;
            change.esize = 1;
            change.values = values;
            // The record comes from the real save, so the seed follows that format. The values
            // array only has to live until this call returns.
            const Bytes record = written([&](COutputStream& out) { return change.save(out); });
            b.insert(b.end(), record.begin(), record.end());
            break;
        }
        case 8: for (int32_t v : {1, 0, 1, 2, 1}) putInt(b, v); break;
        case 12: putInt(b, 1), putInt(b, 0), putString(b, "Name"); break;
        case 14: putInt(b, 1), putInt(b, -1), putString(b, "Preset"); break;
        case 15: for (int32_t v : {1, 9, 0, -1, -1}) putInt(b, v); break;
        case 16: for (int32_t v : {1, 9, 1}) putInt(b, v); break;
        case 17: putInt(b, 1), putString(b, "Preset"); break;
        case 21: putInt(b, -1), putString(b, "meter"), putInt(b, 1); break;
        case 29: break;
        // The 1 serves as listener, client or registry id. The 0 is the program index for commands
        // 11 and 13 and a trailing int for the others, which must be ignored.
        default: putInt(b, 1), putInt(b, 0); break;
        }
        seeds.push_back(b);
    }
    return seeds;
}

// Truncations at every length, bit flips and random bytes from a seed.
std::vector<Bytes> mutate(const std::vector<Bytes>& seeds, uint32_t seed, int flips, int randoms)
{
    // A fixed seed repeats the same blobs on each run. Adding or removing a draw changes every
    // blob generated after it.
    std::mt19937 rng(seed);
    std::vector<Bytes> out;
    for (const Bytes& s : seeds) {
        // Includes the full length, so each undamaged seed is in the set as well.
        for (size_t len = 0; len <= s.size(); ++len)
            out.emplace_back(s.begin(), s.begin() + len);
        for (int k = 0; k < flips; ++k) {
            Bytes b = s;
            // One to three flips. Two can hit the same bit and cancel out, which leaves a valid
            // blob.
            const int count = 1 + int(rng() % 3);
            for (int j = 0; j < count && !b.empty(); ++j)
                b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
            out.push_back(b);
        }
    }
    for (int k = 0; k < randoms; ++k) {
        Bytes b(rng() % 40);
        for (uint8_t& x : b)
            x = uint8_t(rng());
        // About half of the random blobs get a code from 0 to 29 in their first four bytes. With
        // four random bytes nearly all would be refused for the code alone and never reach the
        // field checks.
        if (b.size() >= 4 && (rng() & 1))
            b[0] = uint8_t(rng() % 30), b[1] = b[2] = b[3] = 0;
        out.push_back(b);
    }
    return out;
}

using LinkMutation = LinkFixture;

TEST_F(LinkMutation, EngineSideRunsExactlyWhatEachDamagedCommandCarries)
{
    engine->registries[1] = "reg";
    int ran = 0;
    int failed = 0;
    for (const Bytes& blob : mutate(seedCommands(), 1234, 60, 3000)) {
        engine->calls.clear();
        // Commands 9 and 10 add and remove registries, so the map is reset for every blob. The
        // model assumes that exactly registry 1 is known.
        engine->registries.clear();
        engine->registries[1] = "reg";
        bool exact = true;
        const std::string expected = expectedCall(blob, exact);
        CMemoryReader in = readerOf(blob);
        // The caller owns the returned chain. Only whether there was one matters here, so it is
        // deleted at once.
        CErrorList* err = base->processClientData(&in);
        const bool hasError = err != nullptr;
        delete err;
        if (expected.empty()) {
            // A command may fail only before it acts, or in a record its effect reads.
            ++failed;
            EXPECT_TRUE(hasError) << ::testing::PrintToString(blob);
            if (!engine->calls.empty()) {
                EXPECT_TRUE(engine->calls[0].rfind("activatePreset", 0) != 0 || hasError);
            }
            continue;
        }
        if (hasError) {
            // Only the records read by the effect can still fail: the change
            // of command 7 and the preset of command 14.
            EXPECT_TRUE(expected.rfind("setParamValues", 0) == 0 || expected.rfind("activatePreset", 0) == 0)
                << expected;
            EXPECT_TRUE(engine->calls.empty() || expected.rfind("activatePreset", 0) == 0);
            continue;
        }
        ++ran;
        ASSERT_EQ(engine->calls.size(), 1u) << expected;
        // For command 7 or non-ASCII text, only the part before the first space is compared, such
        // as "setParamValues".
        if (exact)
            EXPECT_EQ(engine->calls[0], expected);
        else  // text that is not ASCII decodes as UTF-8: the operation must match
            EXPECT_EQ(engine->calls[0].substr(0, engine->calls[0].find(' ')), expected.substr(0, expected.find(' ')));
    }
    // Lower limits on both outcomes, so the test cannot pass on blobs that nearly all fail or
    // nearly all run.
    EXPECT_GT(ran, 500);
    EXPECT_GT(failed, 500);
}

TEST_F(LinkMutation, ChangeRecordsApplyOnlyTheValuesTheyCarry)
{
    engine->registries[1] = "reg";
    const Bytes seed = seedCommands()[7];
    // No random blobs here: only truncations and 3000 flipped copies of one valid change.
    for (const Bytes& blob : mutate({seed}, 99, 3000, 0)) {
        engine->lastValues.clear();
        engine->calls.clear();
        CMemoryReader in = readerOf(blob);
        CErrorList* err = base->processClientData(&in);
        const bool hasError = err != nullptr;
        delete err;
        // A flip in the first four bytes can turn the blob into another command, which is skipped
        // here like a failed one.
        if (hasError || engine->calls.empty() || engine->calls[0].rfind("setParamValues", 0) != 0)
            continue;
        // Fields: code, id, transaction, then group, element, count, truncate,
        // esize, dtype, revision and the doubles.
        ModelReader m(blob);
        for (int k = 0; k < 10; ++k)
            m.i();
        int32_t count = 0, esize = 0, dtype = 0;
        // Every field before the doubles is four bytes, so the offsets are fixed: count is field 5
        // at byte 20, esize field 7 at 28, dtype field 8 at 32. The doubles start at byte 40.
        memcpy(&count, blob.data() + 20, 4);
        memcpy(&esize, blob.data() + 28, 4);
        memcpy(&dtype, blob.data() + 32, 4);
        // FakeEngine keeps values only for dtype 0, so there is nothing to compare for others.
        if (dtype != 0)
            continue;
        // Multiplied in 64 bits, because a flipped count or esize can push the product past the
        // int range. The undamaged seed gives 2 * 1 = 2 values.
        ASSERT_EQ(int64_t(engine->lastValues.size()), int64_t(count) * esize)
            << ::testing::PrintToString(blob) << engine->calls[0];
        for (size_t k = 0; k < engine->lastValues.size(); ++k) {
            double v;
            memcpy(&v, blob.data() + 40 + 8 * k, 8);
            // A flip in the exponent can make a NaN, which is not equal even to itself.
            if (v == v) {
                EXPECT_EQ(engine->lastValues[k], v);
            }
        }
    }
}

// Counts value updates only. Parameter info is accepted without reading it.
class CountingListener : public CAudioInterfaceParamListener {
public:
    CErrorList* updateParamInfo(CInputStream&) override { return nullptr; }
    void updateParamValues(const CAudioParamChange& change) override { ++values; }
    int values = 0;
};

TEST_F(LinkMutation, EditorSideTakesOnlyWhatEachDamagedMessageCarries)
{
    // Not posted, so the tree belongs to this thread.
    auto editor = openEditor();
    CAudioInterfaceClient* c = editor->client;
    CountingListener listener;
    // The value message below has to carry this id to reach the listener.
    const int32_t id = c->addParamListener("p", &listener);
    std::vector<Bytes> seeds;
    auto msg = [&](int32_t code, std::initializer_list<int32_t> ints) {
        Bytes b;
        putInt(b, code);
        for (int32_t v : ints)
            putInt(b, v);
        return b;
    };
    // The values differ from FakeEngine's defaults, 16 against 8 channels for example, so an
    // applied message is visible.
    seeds.push_back(msg(35, {16}));
    seeds.push_back(msg(36, {3}));
    seeds.push_back(msg(37, {6, 4, 2}));
    Bytes rate = msg(38, {});
    putDouble(rate, 88200.0);
    seeds.push_back(rate);
    // Position 1 of 2 labels, which follow as strings.
    Bytes undo = msg(30, {1, 2});
    putString(undo, "Undo history start");
    putString(undo, "Step");
    seeds.push_back(undo);
    Bytes values = msg(32, {id});
    {
        double v = 0.5;
        CAudioParamChange change;
        change.count = 1;
        change.esize = 1;
        change.values = &v;
        const Bytes record = written([&](COutputStream& out) { return change.save(out); });
        values.insert(values.end(), record.begin(), record.end());
    }
    seeds.push_back(values);
    Bytes state = msg(33, {id, 0});
    putString(state, "QRTN");
    putInt(state, 0);
    putInt(state, 1);
    putString(state, "A");
    putInt(state, 0);  // A/B shows A
    seeds.push_back(state);
    for (const Bytes& blob : mutate(seeds, 4321, 400, 3000)) {
        // Taken anew for each blob, because values set by one message stay in the client for the
        // next.
        const int32_t before[5] = {c->internalChannelCount, c->groupCount, c->inputChannelCount, c->outputChannelCount,
                                   c->sideChainChannelCount};
        const double rateBefore = c->sampleRate;
        const int valuesBefore = listener.values;
        CByteBuffer b;
        toBlob(blob, b);
        editor->connector->postBaseData(&b);
        // Drains what was just posted. Damaged messages are expected to fail, so the returned
        // error is deleted unread and only the effects are checked.
        delete editor->connector->onProcessBaseData();
        ModelReader m(blob);
        const int32_t code = m.i();
        // Missing fields read as 0 here; the size checks below decide whether a field was really
        // in the blob.
        const int32_t v0 = m.i();
        const int32_t v1 = m.i();
        const int32_t v2 = m.i();
        ModelReader r(blob);
        r.i();
        double d = 0;
        if (blob.size() >= 12)
            memcpy(&d, blob.data() + 4, 8);
        const int32_t after[5] = {c->internalChannelCount, c->groupCount, c->inputChannelCount, c->outputChannelCount,
                                  c->sideChainChannelCount};
        // Each k stands for one count in the order of the before and after arrays. A count may
        // change only if a complete message for it arrived.
        for (int k = 0; k < 5; ++k) {
            bool carried = false;
            int32_t carriedValue = 0;
            if (k == 0 && code == 35 && blob.size() >= 8)
                carried = true, carriedValue = v0;
            if (k == 1 && code == 36 && blob.size() >= 8)
                carried = true, carriedValue = v0;
            // All three counts or none: a message 37 cut to 12 bytes still holds two of them, but
            // must change nothing.
            if (k >= 2 && code == 37 && blob.size() >= 16)
                carried = true, carriedValue = k == 2 ? v0 : k == 3 ? v1 : v2;
            if (carried)
                EXPECT_EQ(after[k], carriedValue);
            else
                EXPECT_EQ(after[k], before[k]) << k;
        }
        // Four bytes of code and eight of the double make 12.
        if (code == 38 && blob.size() >= 12) {
            if (d == d) {
                EXPECT_EQ(c->sampleRate, d);
            }
        } else {
            EXPECT_EQ(c->sampleRate, rateBefore);
        }
        // Another code or another listener's id must not reach this listener.
        if (code != 32 || v0 != id) {
            EXPECT_EQ(listener.values, valuesBefore);
        }
        // At most one update, not exactly one, because a message with the right code and id can
        // still carry a damaged record that is refused.
        EXPECT_LE(listener.values, valuesBefore + 1);
    }
}

}  // namespace

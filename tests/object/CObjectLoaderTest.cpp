/*
 * Checks how a binary definition, a string table followed by a tree of nodes, becomes a tree of
 * objects. A builder assembles the payloads; loading them creates and initialises the children,
 * while templates are kept as raw bytes and parsed only when createChild makes an instance. Bytes
 * can be used in place, in which case they must outlive the objects read from them, or be copied.
 * The later tests feed broken input, placed against an inaccessible page, and expect an error
 * chain instead of a stray read.
 */
#include "ObjectTestSupport.h"

#include "Core/CResource.h"

#include <windows.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace zem;
using namespace zemtest;

namespace {

using Bytes = std::vector<uint8_t>;

// Handlers: value 0, flag 1, fail 2 (fails while "fail" reads true).
class Gadget : public CObject {
public:
    // The first two handlers have nothing to do; they exist so that a write to their attribute has
    // a pending mark the tests can look at.
    CErrorList* updateValue() { return nullptr; }
    CErrorList* updateFlag() { return nullptr; }
    // Fails when the attributes are flushed during initialisation, which gives the loader a child
    // that breaks after it has been created and read.
    CErrorList* updateFail() { return refuseWhileFailSet(this); }
    static void initClassInfo(CClassInfo* info)
    {
        CObject::initClassInfo(info);
        info->addAttrHandler("value", attrHandler<Gadget, &Gadget::updateValue>);
        info->addAttrHandler("flag", attrHandler<Gadget, &Gadget::updateFlag>);
        info->addAttrHandler("fail", attrHandler<Gadget, &Gadget::updateFail>);
    }
};

// Bytes that end right before an inaccessible page, so that reading one
// byte past them faults instead of passing unnoticed.
class GuardedBytes {
public:
    explicit GuardedBytes(const Bytes& bytes)
    {
        SYSTEM_INFO info;
        GetSystemInfo(&info);
        const size_t page = info.dwPageSize;
        // Rounds the size up to whole pages and adds one as the guard. With pages of 4096 bytes,
        // 22 bytes need 1 + 1 = 2 pages and an empty payload needs only the guard.
        const size_t pages = (bytes.size() + page - 1) / page + 1;
        base = static_cast<uint8_t*>(VirtualAlloc(nullptr, pages * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        EXPECT_NE(base, nullptr);
        DWORD old = 0;
        EXPECT_TRUE(VirtualProtect(base + (pages - 1) * page, page, PAGE_NOACCESS, &old));
        // Pushes the bytes against the guard: 22 bytes start at offset 4074 of the first page, and
        // the next byte after them faults. Reads before the start are not caught, because the rest
        // of that page is accessible. For an empty payload data points at the guard itself.
        data = base + (pages - 1) * page - bytes.size();
        // An empty vector may return a null pointer, which memcpy must not be given even for a
        // length of 0.
        if (!bytes.empty())
            memcpy(data, bytes.data(), bytes.size());
        size = int32_t(bytes.size());
    }
    // MEM_RELEASE frees the whole reservation and requires a size of 0.
    ~GuardedBytes() { VirtualFree(base, 0, MEM_RELEASE); }
    // A copy would free the same pages a second time.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    uint8_t* data;
    int32_t size;

private:
    uint8_t* base;
};

class DefinitionLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerTestClass("test:gadget", objectFactory<Gadget>, Gadget::initClassInfo);
        root = newRoot();
    }
    void TearDown() override
    {
        // The check covers a SetUp that stopped before the root was made.
        if (root)
            root->release();
    }

    // Makes a string pool holding what the builder has indexed so far. Build every node before
    // calling this, or its indices will be missing from the pool. The caller releases the returned
    // pool.
    CStringPool* poolOf(DefinitionBuilder& b)
    {
        // Kept in the fixture and not in a local, so the bytes outlive this call if the pool
        // points into them. A second call in the same test replaces them.
        payloadBytes = b.payload(b.element({}));
        CStringPool* pool = nullptr;
        int32_t offset = 0;
        EXPECT_EQ(takeChain(CStringPool::create(payloadBytes.data(), int32_t(payloadBytes.size()), true, pool, offset)),
                  "");
        return pool;
    }

    // The tree most tests read:
    //   project (core:object, app-name Tidewell)
    //   plugin  (template of class core:object: x 1, child inner with y 2)
    //   box     (ui:cs-point) with gadget g (value 1, flag false)
    Bytes sampleDefinition(DefinitionBuilder& b)
    {
        // Building an element adds its strings to the table, so payload() comes last, when the
        // table is complete.
        Bytes body = b.element({{"x", "1"}, {"colour", "blue"}},
                               {b.child("test:gadget", "inner", b.element({{"y", "2"}}))});
        Bytes rootNode = b.element(
            {}, {
                    b.child("core:object", "project", b.element({{"app-name", "Tidewell"}})),
                    b.templateChild("plugin", "core:object", body),
                    b.child("ui:cs-point", "box",
                            b.element({}, {b.child("test:gadget", "g",
                                                   b.element({{"value", "1"}, {"flag", "false"}}))})),
                });
        return b.payload(rootNode);
    }

    SharedRootScope shared;
    LogCapture log;
    CObject* root = nullptr;
    Bytes payloadBytes;
};

// Reads one element by hand: kind 0, one attribute, name index 5, value index 6, no children. That
// is 1 + 2 + 2 + 2 + 2 = 9 bytes, all numbers little-endian. The 0xEE behind them must not be
// touched.
TEST_F(DefinitionLoader, TheElementExampleAdvancesNineBytes)
{
    DefinitionBuilder b;
    // Index 0 belongs to the empty string, so s1 to s4 take 1 to 4 and key, val and blob become 5,
    // 6 and 7, as the node expects.
    for (const char* s : {"s1", "s2", "s3", "s4", "key", "val", "blob"})
        b.index(s);
    CStringPool* pool = poolOf(b);
    ASSERT_NE(pool, nullptr);

    const Bytes node = {0x00, 0x01, 0x00, 0x05, 0x00, 0x06, 0x00, 0x00, 0x00, 0xEE};
    CObject* o = addInitialised(root, "core:object", "o");
    const uint8_t* cursor = node.data();
    ASSERT_EQ(takeChain(o->readNode(cursor, node.data() + node.size(), pool, true, false, false, false, false)), "");
    EXPECT_EQ(cursor - node.data(), 9);
    EXPECT_EQ(str(o->getStringAttr("key")), "val");
    pool->release();
}

// Reads a data node: kind 1, name index 7, a length of 3 in four bytes, then the content, so 1 + 2
// + 4 + 3 = 10 bytes with the content at offset 7. In place the record points at exactly that
// address; otherwise it holds a copy.
TEST_F(DefinitionLoader, TheDataExampleAdvancesTenBytes)
{
    DefinitionBuilder b;
    for (const char* s : {"s1", "s2", "s3", "s4", "key", "val", "blob"})
        b.index(s);
    CStringPool* pool = poolOf(b);
    ASSERT_NE(pool, nullptr);

    const Bytes node = {0x01, 0x07, 0x00, 0x03, 0x00, 0x00, 0x00, 'a', 'b', 'c', 0xEE};
    for (bool inPlace : {true, false}) {
        SCOPED_TRACE(inPlace);
        CObject* o = nullptr;
        ASSERT_EQ(takeChain(root->addChild(o, "template", "t", false)), "");
        const uint8_t* cursor = node.data();
        ASSERT_EQ(takeChain(o->readNode(cursor, node.data() + node.size(), pool, inPlace, false, false, false, false)),
                  "");
        EXPECT_EQ(cursor - node.data(), 10);
        const CObjectData* record = o->getData();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(str(record->name), "blob");
        EXPECT_EQ(record->getSize(), 3u);
        EXPECT_EQ(record->isInPlace(), inPlace);
        EXPECT_EQ((record->getData() == node.data() + 7), inPlace);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->getData()), 3), "abc");
        EXPECT_EQ(o->getState(), 4);
        EXPECT_EQ(record->getPool(), pool);
        // The record holds a reference to the pool until its object goes, so both rounds must
        // release before the count is checked.
        o->release();
    }
    EXPECT_EQ(pool->getRefCount(), 1);  // the records gave their references back
    pool->release();
}

// The text "false" takes a short cut: it is stored as the integer 0, with no text form and no
// pending update. "true" goes the ordinary way, as a string whose handler is marked.
TEST_F(DefinitionLoader, FalseIsStoredAsIntegerZeroWithoutAnUpdate)
{
    DefinitionBuilder b;
    Bytes node = b.element({{"flag", "false"}, {"value", "true"}, {"other", "false"}});
    CStringPool* pool = poolOf(b);
    ASSERT_NE(pool, nullptr);

    Gadget* g = nullptr;
    CObject* made = nullptr;
    ASSERT_EQ(takeChain(root->addChild(made, "test:gadget", "g", false)), "");
    g = dynamic_cast<Gadget*>(made);
    ASSERT_NE(g, nullptr);
    const uint8_t* cursor = node.data();
    ASSERT_EQ(takeChain(g->readNode(cursor, node.data() + node.size(), pool, true, false, false, false, false)), "");

    const CAttrValue* flag = g->findAttribute("flag");
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->getType(), kAttrInt);
    EXPECT_EQ(flag->getFlags(), attrBit(kAttrInt));
    // The default of 7 tells a stored 0 from a missing attribute.
    EXPECT_EQ(g->getIntAttr("flag", 7), 0);
    EXPECT_FALSE(g->getBoolAttr("flag", true));
    EXPECT_FALSE(g->isUpdatePending(1));  // "false" flags nothing
    EXPECT_TRUE(g->isUpdatePending(0));   // any other text is a deferred write
    EXPECT_EQ(g->findAttribute("value")->getType(), kAttrString);
    pool->release();
}

// An empty value never overwrites. "keep" holds on to "old", "fresh" appears as an empty string,
// and "value" marks no update although it has a handler.
TEST_F(DefinitionLoader, AnEmptyValueOnlyMakesSureTheAttributeExists)
{
    DefinitionBuilder b;
    Bytes node = b.element({{"keep", ""}, {"fresh", ""}, {"value", ""}});
    CStringPool* pool = poolOf(b);
    ASSERT_NE(pool, nullptr);

    CObject* made = nullptr;
    ASSERT_EQ(takeChain(root->addChild(made, "test:gadget", "g", false)), "");
    // Written before the node is read, so that the node meets an existing attribute.
    ASSERT_EQ(takeChain(made->setAttribute("keep", "old", false)), "");
    const uint8_t* cursor = node.data();
    ASSERT_EQ(takeChain(made->readNode(cursor, node.data() + node.size(), pool, true, false, false, false, false)), "");
    EXPECT_EQ(str(made->getStringAttr("keep")), "old");
    const CAttrValue* fresh = made->findAttribute("fresh");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getType(), kAttrString);
    EXPECT_EQ(str(made->getStringAttr("fresh")), "");
    EXPECT_FALSE(made->isUpdatePending(0));
    pool->release();
}

// The listing has no line for "inner", because a template's content stays unparsed in its data
// record. The record's name is the class an instance will get, and its bytes lie inside the
// payload.
TEST_F(DefinitionLoader, ADefinitionBecomesATreeWithItsTemplatesKept)
{
    DefinitionBuilder b;
    const Bytes payload = sampleDefinition(b);
    ASSERT_EQ(takeChain(root->loadFromMemory(payload.data(), int32_t(payload.size()), true, true)), "");
    EXPECT_EQ(describeTree(root),
              "project [core:object] state 4\n"
              "plugin [template] state 4\n"
              "box [ui:cs-point] state 4\n"
              "box.g [test:gadget] state 4\n");
    EXPECT_EQ(root->getState(), 4);
    EXPECT_EQ(str(root->findObject("project")->getStringAttr("app-name")), "Tidewell");
    EXPECT_EQ(root->findObject("box.g")->getIntAttr("value", 0), 1);

    CObject* plugin = root->findTemplate("plugin");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin, root->findChild("plugin"));
    EXPECT_EQ(plugin->getClassInfo(), getDefaultClassInfo());
    const CObjectData* record = plugin->getData();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(str(record->name), "core:object");
    EXPECT_TRUE(record->isInPlace());
    EXPECT_GE(record->getData(), payload.data());
    EXPECT_LE(record->getData() + record->getSize(), payload.data() + payload.size());
    // Templates are found through the ancestors, so an object two levels down sees the one defined
    // at the root.
    EXPECT_TRUE(root->findObject("box.g")->hasTemplate("plugin"));

    // The tag without a row is logged; "template" is not.
    EXPECT_EQ(log.count("Creating CObject \"box\" (tag \"ui:cs-point\")"), 1);
    EXPECT_EQ(log.count("Creating CObject \"plugin\" (tag \"template\")"), 0);
}

// With the third argument false only the root is left alone. Its children are still brought to
// state 4 during the load.
TEST_F(DefinitionLoader, WithoutRunInitTheRootIsLeftToTheCaller)
{
    DefinitionBuilder b;
    const Bytes payload = sampleDefinition(b);
    ASSERT_EQ(takeChain(root->loadFromMemory(payload.data(), int32_t(payload.size()), false, true)), "");
    EXPECT_EQ(root->getState(), 0);
    for (int i = 0; i < root->getChildCount(); ++i)
        EXPECT_EQ(root->getChild(i)->getState(), 4);
}

// Makes instances from a template and checks which attribute wins. Attributes are applied as
// initial, template, creation, and the later ones overwrite: x goes from "initial" to "1", colour
// from "blue" to "green", and size stays 3 because nobody else sets it.
TEST_F(DefinitionLoader, TemplatesAreInstantiatedByCreateChild)
{
    DefinitionBuilder b;
    const Bytes payload = sampleDefinition(b);
    ASSERT_EQ(takeChain(root->loadFromMemory(payload.data(), int32_t(payload.size()), true, true)), "");
    CObject* box = root->findObject("box");

    CAttrMap initial;
    initial.findOrInsert("x").setString("initial");
    initial.findOrInsert("size").setString("3");
    CAttrMap creation;
    creation.findOrInsert("colour").setString("green");
    CObject* made = nullptr;
    ASSERT_EQ(takeChain(box->createChild(made, "plugin", "instance", true, &creation, &initial)), "");
    EXPECT_EQ(str(made->getTag()), "core:object");
    EXPECT_EQ(made->getTemplateObject(), root->findTemplate("plugin"));
    EXPECT_EQ(str(made->getStringAttr("x")), "1");          // the template beats the initial attributes
    EXPECT_EQ(str(made->getStringAttr("colour")), "green");  // the creation attributes beat the template
    EXPECT_EQ(made->getIntAttr("size", 0), 3);
    // The new object stops at state 3 while the child that came with the template has already
    // reached 4.
    EXPECT_EQ(made->getState(), 3);
    EXPECT_EQ(describeTree(made), "box.instance.inner [test:gadget] state 4\n");
    // The leading dot makes the path relative to the instance.
    EXPECT_EQ(str(made->findObject(".inner")->getStringAttr("y")), "2");

    // A template whose class is not the one asked for.
    Gadget* gadget = reinterpret_cast<Gadget*>(box);
    EXPECT_EQ(takeMessage(box->createChild(gadget, "plugin", "typed", true, nullptr, nullptr)),
              "Object of invalid class created (child tag 'plugin', child name 'typed').");
    EXPECT_EQ(gadget, nullptr);
    EXPECT_EQ(box->findChild("typed"), nullptr);
    // The two are g and "instance"; the object of the wrong class has been taken out again.
    EXPECT_EQ(box->getChildCount(), 2);

    // Templates of the shared root serve every tree.
    DefinitionBuilder sb;
    const Bytes sharedPayload = sampleDefinition(sb);
    CObject* other = newRoot();
    CObject* otherChild = addInitialised(other, "core:object", "c");
    EXPECT_FALSE(otherChild->hasTemplate("plugin"));
    // Loaded with copying, so the templates in the shared root do not depend on the local payload.
    ASSERT_EQ(takeChain(shared.root->loadFromMemory(sharedPayload.data(), int32_t(sharedPayload.size()), true, false)),
              "");
    EXPECT_TRUE(otherChild->hasTemplate("plugin"));
    CObject* fromShared = nullptr;
    ASSERT_EQ(takeChain(otherChild->createChild(fromShared, "plugin", "p", true, nullptr, nullptr)), "");
    EXPECT_EQ(str(fromShared->getStringAttr("colour")), "blue");
    other->release();

    // Removing the template object takes it out of the template map.
    root->findTemplate("plugin")->release();
    EXPECT_EQ(root->findTemplate("plugin"), nullptr);
}

// Shows what remains after a load that fails partway. Finished siblings are kept, the failing
// child is released and later ones are never created, so a caller must not assume an empty tree
// after an error.
TEST_F(DefinitionLoader, AFailingChildIsReleasedAndTheTraceNamesEveryLevel)
{
    DefinitionBuilder b;
    const std::vector<Bytes> children = {
        b.child("test:gadget", "c1", b.element({{"value", "1"}})),
        b.child("test:gadget", "c2", b.element({{"value", "2"}})),
        b.child("test:gadget", "c3", b.element({{"fail", "true"}})),
        b.child("test:gadget", "c4", b.element({{"value", "4"}})),
    };

    // At the root: the first two children stay complete, the third is gone
    // and the fourth never made.
    const Bytes flat = b.payload(b.element({}, children));
    std::string chain = takeChain(root->loadFromMemory(flat.data(), int32_t(flat.size()), true, true));
    EXPECT_EQ(chain.substr(0, chain.find('\n')), "handler refused");
    EXPECT_NE(chain.find(" // c3\n"), std::string::npos);
    EXPECT_EQ(describeTree(root), "c1 [test:gadget] state 4\nc2 [test:gadget] state 4\n");

    // One level down: the trace names the failing object and each ancestor,
    // and the element holding the failure goes with it.
    const Bytes nested = b.payload(b.element({}, {b.child("core:object", "box", b.element({}, children))}));
    CObject* other = newRoot();
    chain = takeChain(other->loadFromMemory(nested.data(), int32_t(nested.size()), true, true));
    EXPECT_EQ(chain.substr(0, chain.find('\n')), "handler refused");
    const size_t c3 = chain.find(" // box.c3\n");
    const size_t box = chain.find(" // box\n");
    EXPECT_NE(c3, std::string::npos);
    EXPECT_NE(box, std::string::npos);
    // The chain runs from the inside out: the object that failed comes first, its parent after it.
    EXPECT_LT(c3, box);
    // The last entries are the root's: no context.
    EXPECT_EQ(chain.substr(chain.rfind('\n') + 1).find(" // "), std::string::npos);
    EXPECT_EQ(other->getChildCount(), 0);
    other->release();
}

// Every count, index and length comes from the payload: each one out of
// range must end in an error chain, never in a read outside the bytes.
TEST_F(DefinitionLoader, MalformedDefinitionsAreRefused)
{
    // Overwrites four bytes with a little-endian number. In a payload the string count is at 0,
    // the block size at 4, and the offset of string n at 8 + 4 * n.
    auto put32 = [](Bytes& p, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            p[at + i] = uint8_t(v >> (8 * i));
    };
    // An empty string pool, then these bytes as the root node.
    auto rootOnly = [](Bytes node) { return [node] { return DefinitionBuilder().payload(node); }; };
    // In the handwritten nodes 0xE8, 3 is 1000 and 0xF4, 1 is 500. An attribute takes two indices
    // of two bytes, so 1000 of them need 4000 bytes where only 6 are left, and the count can be
    // refused before anything is read.
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        std::string message;
    } cases[] = {
        {"empty", [] { return Bytes(); }, "Definition too short for its header (0 bytes)."},
        {"header only", [] { return Bytes{1, 0, 0, 0, 4, 0, 0, 0}; }, "Definition too short for its header (8 bytes)."},
        {"table larger than its block",
         [&] {
             DefinitionBuilder b;
             Bytes p = b.payload(b.element({}));
             // A table of 0x40000000 entries of four bytes needs 2^32 bytes, which becomes 0 in
             // 32-bit arithmetic and would seem to fit. The real block has 5 bytes: one offset and
             // the empty string's NUL.
             put32(p, 0, 0x40000000u);
             return p;
         },
         "String table of 1073741824 strings does not fit its block of 5 bytes."},
        {"block past the end",
         [&] {
             DefinitionBuilder b;
             Bytes p = b.payload(b.element({}));
             // Read as a signed number this size is -16, which a signed comparison with the
             // payload's length would let through.
             put32(p, 4, 0xFFFFFFF0u);
             return p;
         },
         "String block of 4294967280 bytes runs past the end of the definition (22 bytes)."},
        {"offset past the block",
         [&] {
             DefinitionBuilder b;
             b.index("abc");
             Bytes p = b.payload(b.element({}));
             // The block holds 8 bytes of offsets, 1 for the empty string and 4 for "abc", so 13
             // is the first offset past its end.
             put32(p, 12, 13);
             return p;
         },
         "String 1 starts outside the string block (offset 13)."},
        {"offset into the table",
         [&] {
             DefinitionBuilder b;
             b.index("abc");
             Bytes p = b.payload(b.element({}));
             // Offsets count from the start of the block, whose first 8 bytes are the table
             // itself.
             put32(p, 12, 2);
             return p;
         },
         "String 1 starts outside the string block (offset 2)."},
        {"string without its NUL",
         [&] {
             DefinitionBuilder b;
             b.index("abc");
             Bytes p = b.payload(b.element({}));
             // Position 20 follows the 8 header bytes, 8 bytes of offsets, the empty string's NUL
             // and three letters. With it gone, the search for the end of the string has to stop
             // at the end of the block.
             p[8 + 8 + 1 + 3] = 'x';  // the last string's terminator
             return p;
         },
         "String 1 is not terminated inside the string block."},
        {"strings sharing their bytes",
         [&] {
             DefinitionBuilder b;
             b.index("abcdefgh");
             b.index("x");
             Bytes p = b.payload(b.element({}));
             // Read this way the strings take 1 + 9 + 9 = 19 bytes with their terminators, while
             // the block has only 12 after its table.
             put32(p, 16, 13);  // string 2 reuses string 1
             return p;
         },
         "Strings of the definition overlap: string 2 exceeds the string block."},
        {"attribute name index",
         rootOnly({0, 1, 0, 99, 0, 0, 0, 0, 0}),
         "String index 99 is out of range (1 strings)."},
        {"attribute value index",
         rootOnly({0, 1, 0, 0, 0, 1, 0, 0, 0}),
         "String index 1 is out of range (1 strings)."},
        {"child tag index",
         rootOnly({0, 0, 0, 1, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0}),
         "String index 7 is out of range (1 strings)."},
        {"child name index",
         rootOnly({0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0}),
         "String index 65535 is out of range (1 strings)."},
        {"data length",
         rootOnly({0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0xE8, 3, 0, 0, 'a', 'b', 'c'}),
         "Data node of 1000 bytes runs past the end of the definition (3 bytes left)."},
        {"data name index",
         rootOnly({0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 5, 0, 0, 0, 0, 0}),
         "String index 5 is out of range (1 strings)."},
        {"attribute count",
         rootOnly({0, 0xE8, 3, 0, 0, 0, 0, 0, 0}),
         "Attribute count 1000 runs past the end of the definition."},
        {"child count",
         rootOnly({0, 0, 0, 0xF4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
         "Child count 500 runs past the end of the definition."},
        {"root without its child count",
         rootOnly({0, 0, 0}),
         "Definition data ends inside a node."},
        {"no root node",
         rootOnly({}),
         "Definition data ends inside a node."},
        {"bytes after the root",
         [&] {
             DefinitionBuilder b;
             Bytes node = b.element({});
             node.push_back(0);
             node.push_back(0);
             return b.payload(node);
         },
         "Definition has 2 bytes after its root node."},
        {"nesting too deep",
         [&] {
             DefinitionBuilder b;
             Bytes node = b.element({});
             // Wraps the innermost element once more than the limit allows.
             for (int i = 0; i < CObject::kMaxDefinitionDepth + 1; ++i)
                 node = b.element({}, {b.child("", "n", node)});
             return b.payload(node);
         },
         "Definition nested deeper than 256 levels."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuardedBytes payload(c.make());
        // Every case gets a fresh root, since a failed load may leave finished children behind. It
        // is released inside the loop body, while the guarded bytes it may point into still exist.
        CObject* target = newRoot();
        CErrorList* err = target->loadFromMemory(payload.data, payload.size, true, true);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(takeMessage(err), c.message);
        target->release();
    }
}

// Template bodies are not examined by the load, so each of these definitions loads without an
// error and the fault appears only in createChild.
TEST_F(DefinitionLoader, MalformedTemplateBodiesFailWhenInstantiated)
{
    struct Case {
        const char* what;
        Bytes body;  // after the template's uint32 tag index
        std::string message;
    } cases[] = {
        {"a data node as body", {1, 0, 0, 0, 0, 0, 0}, "Template body is not an element node."},
        {"a body cut short", {0, 2, 0, 0, 0}, "Attribute count 2 runs past the end of the definition."},
        {"a body without children count", {0, 0, 0}, "Definition data ends inside a node."},
        {"a body with a bad index", {0, 1, 0, 0, 0, 0x22, 0, 0, 0}, "String index 34 is out of range (4 strings)."},
        {"no body at all", {}, "Definition data ends inside a node."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DefinitionBuilder b;
        Bytes data;
        // A template's data starts with the class as a four-byte index, followed by the body. The
        // index of "core:object" is the same on each call, which the count of four strings below
        // confirms.
        DefinitionBuilder::u32(data, b.index("core:object"));
        data.insert(data.end(), c.body.begin(), c.body.end());
        // Writes the data node by hand: kind, name index, length, content. For the body cut short
        // the length is 4 + 5 = 9, correct for the node although the body inside is incomplete.
        Bytes node = {1};
        DefinitionBuilder::u16(node, b.index("core:object"));
        DefinitionBuilder::u32(node, uint32_t(data.size()));
        node.insert(node.end(), data.begin(), data.end());
        const Bytes payload = b.payload(b.element({}, {b.child("template", "t", node)}));
        ASSERT_EQ(b.strings.size(), 4u);  // "", core:object, template, t

        CObject* target = newRoot();
        ASSERT_EQ(takeChain(target->loadFromMemory(payload.data(), int32_t(payload.size()), true, false)), "");
        CObject* made = nullptr;
        EXPECT_EQ(takeMessage(target->createChild(made, "t", "x", true, nullptr, nullptr)), c.message);
        // The partly made child stays linked, its state showing how far it got.
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(target->findChild("x"), made);
        // A complete instance reaches state 3.
        EXPECT_LT(made->getState(), 3);
        target->release();
    }
}

// Random truncations and bit flips of a valid definition, with a fixed seed:
// every load and every instantiation of what was read either succeeds or
// returns an error chain.
TEST_F(DefinitionLoader, RandomDamageNeverReadsOutsideThePayload)
{
    DefinitionBuilder b;
    const Bytes valid = sampleDefinition(b);
    // The standard fixes the numbers this generator yields for a given seed, so a failing round
    // can be repeated.
    std::mt19937 random(20240611u);
    int refused = 0, accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes damaged = valid;
        switch (random() % 3) {
        case 0:
            // Cuts to anything from 0 bytes to one less than the whole.
            damaged.resize(random() % valid.size());
            break;
        case 1:
            for (int flips = 1 + int(random() % 4); flips > 0; --flips)
                damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
            break;
        default:
            damaged[random() % damaged.size()] = uint8_t(random());
            // Drops up to 7 bytes from the end in addition to the replaced one.
            damaged.resize(damaged.size() - random() % 8);
            break;
        }
        const bool inPlace = random() % 2 == 0;
        // Allocated on the heap so that its end can be placed by hand, after the target's release.
        GuardedBytes* bytes = new GuardedBytes(damaged);
        CObject* target = newRoot();
        CErrorList* err = target->loadFromMemory(bytes->data, bytes->size, true, inPlace);
        if (err) {
            ++refused;
            EXPECT_GE(err->getLineCount(), 2);
            delete err;
        } else {
            ++accepted;
        }
        // Whatever was read, its templates must instantiate or fail cleanly.
        for (int i = 0; i < target->getChildCount(); ++i) {
            CObject* child = target->getChild(i);
            if (!child->getData())
                continue;
            CObject* made = nullptr;
            // Only the absence of a fault matters here, so an error chain is dropped at once;
            // deleting a null result does nothing. Instances are added to the list being walked,
            // and the loop passes over those without data.
            delete target->createChild(made, child->getBaseName(), "instance", true, nullptr, nullptr);
        }
        target->release();
        // Must come after the release, because templates read in place still point into these
        // pages.
        delete bytes;
        log.clear();
    }
    // Loose limits that show both outcomes occurred. Without them the test could pass with every
    // payload refused at the header.
    EXPECT_GT(refused, 1000);
    EXPECT_GT(accepted, 0);
}

TEST_F(DefinitionLoader, EmbeddedResourcesAreReadInPlace)
{
    DefinitionBuilder b;
    const Bytes payload = sampleDefinition(b);
    const CString name("Test/Embedded-Definition.xml");
    resourceMap.findOrInsert(name) = CResource{payload.data(), int32_t(payload.size())};
    ASSERT_EQ(takeChain(root->loadFromResource(name, true)), "");
    // The map is global, so the entry is removed before the checks. It held only an address and a
    // size, and the template keeps pointing into the payload.
    resourceMap.erase(name);
    EXPECT_EQ(root->getChildCount(), 3);
    const CObjectData* record = root->findTemplate("plugin")->getData();
    EXPECT_TRUE(record->isInPlace());
    EXPECT_GE(record->getData(), payload.data());
    EXPECT_LT(record->getData(), payload.data() + payload.size());
}

TEST_F(DefinitionLoader, DefinitionFilesUseTheSameLayout)
{
    FileTestFolder folder;
    DefinitionBuilder b;
    const Bytes payload = sampleDefinition(b);
    const CString path = folder.path("Definition.bin");
    // Built from a range, since the payload contains zero bytes that would end a C string.
    FileTestFolder::writeFile(path, std::string(payload.begin(), payload.end()));

    ASSERT_EQ(takeChain(root->loadFromResource(path, true)), "");
    CObject* fromMemory = newRoot();
    ASSERT_EQ(takeChain(fromMemory->loadFromMemory(payload.data(), int32_t(payload.size()), true, true)), "");
    EXPECT_EQ(describeTree(root), describeTree(fromMemory));
    fromMemory->release();

    // The file's bytes are gone after the load: templates hold copies.
    const CObjectData* record = root->findTemplate("plugin")->getData();
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->isInPlace());
    CObject* made = nullptr;
    ASSERT_EQ(takeChain(root->createChild(made, "plugin", "p", true, nullptr, nullptr)), "");
    EXPECT_EQ(str(made->getStringAttr("colour")), "blue");

    // A file in another layout is refused, not misread: its first eight
    // bytes ("<root><p") read as string count and block size.
    const CString text = folder.path("Definition.xml");
    // Read little-endian, "<roo" is 0x6F6F723C = 1869574716 and "t><p" is 0x703C3E74 = 1882996340.
    // The message shows that the table is compared with its block before the block is compared
    // with the file.
    FileTestFolder::writeFile(text, "<root><project app-name=\"Tidewell\"/></root>\n");
    CObject* other = newRoot();
    EXPECT_EQ(takeMessage(other->loadFromResource(text, true)),
              "String table of 1869574716 strings does not fit its block of 1882996340 bytes.");
    EXPECT_EQ(other->getChildCount(), 0);

    // A missing file is the reader's error, with this object's entry.
    CErrorList* err = other->loadFromResource(folder.path("missing.bin"), true);
    ASSERT_NE(err, nullptr);
    EXPECT_GE(err->getLineCount(), 2);
    delete err;
    other->release();
}

}  // namespace

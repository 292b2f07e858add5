/*
 * Drives the ordered map through its calls and then walks its red-black tree directly, so that a
 * broken link or colour shows even when lookups still succeed. checkTree wraps TreeChecker, which
 * starts at the map's header node, recurses from the root and compares the nodes it reaches with
 * getCount. The randomized tests apply the same operations to a std::map and compare the two.
 * Counted, Owned and OwnedDerived keep static live counters shared between tests, so a test that
 * reads them sets them to zero first.
 */
#include "Core/CMap.h"

#include "Core/CString.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace zem;

namespace {

// Checks every red-black and link invariant of a map and returns its height
// (0 for an empty map). Failures are reported with `where` for context.
template <typename M>
class TreeChecker {
public:
    using Node = typename M::Node;
    using K = typename std::remove_reference_t<decltype(std::declval<Node>().key)>;

    // Keeps a reference to the map and its header pointer, so the map must outlive the checker.
    explicit TreeChecker(const M& m) : map(m), header(m.getHeader()) {}

    int check(const std::string& where)
    {
        // The header stands in for the missing children of the tree. In an empty map it is also
        // the root, so its own links, null parent and black colour must survive each operation.
        // EXPECT is used because the ASSERT macros return no value and cannot stand in a function
        // that returns int.
        EXPECT_EQ(header->left, header) << where;
        EXPECT_EQ(header->right, header) << where;
        EXPECT_EQ(header->parent, nullptr) << where;
        EXPECT_EQ(header->colour, kMapBlack) << where;
        const CMapLinks* root = map.getRoot();
        if (root == header) {
            EXPECT_EQ(map.getCount(), 0) << where;
            return 0;
        }
        EXPECT_EQ(root->parent, nullptr) << where;
        EXPECT_EQ(root->colour, kMapBlack) << where;
        // Both are running state for walk, so they start afresh with each call of check.
        nodes = 0;
        prev = nullptr;
        int height = 0;
        walk(root, 1, height, where);
        // A node dropped from the tree, or a counter not kept in step, shows up here even if the
        // remaining tree is well formed.
        EXPECT_EQ(nodes, map.getCount()) << where;
        return height;
    }

private:
    // Returns the black height below n; height gets the deepest level.
    int walk(const CMapLinks* n, int depth, int& height, const std::string& where)
    {
        // The header counts as one black level. A lone black node therefore gets 1 from both sides
        // and returns 2.
        if (n == header)
            return 1;
        if (depth > height)
            height = depth;
        ++nodes;
        EXPECT_TRUE(n->colour == kMapRed || n->colour == kMapBlack) << where;
        for (const CMapLinks* child : {n->left, n->right}) {
            if (child == header)
                continue;
            // The header is skipped above because it serves many nodes at once and its parent
            // stays null.
            EXPECT_EQ(child->parent, n) << where;
            if (n->colour == kMapRed) {
                EXPECT_EQ(child->colour, kMapBlack) << "red node with a red child, " << where;
            }
        }
        int lh = walk(n->left, depth + 1, height, where);
        // In-order: each key larger than the one before.
        const Node* node = static_cast<const Node*>(n);
        // The left subtree has been walked by now, so prev holds the next smaller key. It is null
        // only at the smallest node. The comparison is strict, so a duplicate key fails as well.
        if (prev) {
            EXPECT_LT(CMapKeyOrder<K>::compare(prev->key, node->key), 0) << "key order, " << where;
        }
        prev = node;
        int rh = walk(n->right, depth + 1, height, where);
        EXPECT_EQ(lh, rh) << "black heights differ, " << where;
        // After a mismatch the left height is passed on, so the levels above may report further
        // differences that stem from the same place.
        return lh + (n->colour == kMapBlack ? 1 : 0);
    }

    const M& map;
    const CMapLinks* header;
    const Node* prev = nullptr;
    int nodes = 0;
};

// Returns the height so that callers can also test the balance; a single node gives 1.
template <typename M>
int checkTree(const M& m, const std::string& where = {})
{
    return TreeChecker<M>(m).check(where);
}

// Counts live instances, to show that the map builds and releases values.
struct Counted {
    static int live;
    int payload = 0;
    Counted() { ++live; }
    // A copied instance must count too, or its destructor would take live below the true number.
    Counted(const Counted& o) : payload(o.payload) { ++live; }
    // Assignment creates no instance, so live stays as it is.
    Counted& operator=(const Counted& o) = default;
    ~Counted() { --live; }
};
int Counted::live = 0;

// The destructor is virtual so that deleting an OwnedDerived through an Owned pointer runs both
// destructors and lowers both counters.
struct Owned {
    static int live;
    Owned() { ++live; }
    virtual ~Owned() { --live; }
};
int Owned::live = 0;

// Its own live hides the one in the base. Creating one OwnedDerived raises both counters, so
// Owned::live covers objects of either type.
struct OwnedDerived : Owned {
    static int live;
    OwnedDerived() { ++live; }
    ~OwnedDerived() override { --live; }
};
int OwnedDerived::live = 0;

}  // namespace

TEST(CMapTest, EmptyMap)
{
    CMap<int, int> m;
    EXPECT_EQ(m.getCount(), 0);
    EXPECT_EQ(m.getRoot(), m.getHeader());
    EXPECT_TRUE(m.begin().isEnd());
    EXPECT_TRUE(m.find(7).isEnd());
    EXPECT_FALSE(m.erase(7));
    // In an empty map begin() is the end iterator, so this checks that erasing the end does
    // nothing.
    m.erase(m.begin());
    m.clear();
    EXPECT_EQ(m.getCount(), 0);
    int visits = 0;
    // One is added per visit so that an entry holding zero would still change the sum.
    for (auto& e : m)
        visits += e.value() + 1;
    EXPECT_EQ(visits, 0);
    checkTree(m, "empty");
}

TEST(CMapTest, RandomAgainstStdMap)
{
    // The fixed seed lets a failing step be repeated. With 801 possible keys and 12000 steps, keys
    // recur often, so hits and misses both occur.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> keyDist(-400, 400);
    std::uniform_int_distribution<int> opDist(0, 99);
    CMap<int, int> m;
    std::map<int, int> ref;

    for (int step = 0; step < 12000; ++step) {
        int key = keyDist(rng);
        int op = opDist(rng);
        // Insert-heavy at first, erase-heavy later, so the tree grows and shrinks.
        int insertShare = step < 6000 ? 65 : 35;
        std::string where = "step " + std::to_string(step);
        // The draw from 0 to 99 is split into insert, erase and find. With a share of 65, 0-64
        // insert, 65-89 erase and 90-99 find; with 35, the limits move to 35 and 60.
        if (op < insertShare) {
            int& v = m.findOrInsert(key);
            auto [pos, added] = ref.emplace(key, 0);
            // For a new key this requires a zeroed slot, since the reference map has just stored
            // 0. For a known key emplace changes nothing, and the two stored values must agree.
            ASSERT_EQ(v, pos->second) << where;
            if (added) {
                v = key * 3 + 1;
                pos->second = v;
            }
        } else if (op < insertShare + 25) {
            ASSERT_EQ(m.erase(key), ref.erase(key) == 1) << where;
        } else {
            auto it = m.find(key);
            auto r = ref.find(key);
            ASSERT_EQ(it.isEnd(), r == ref.end()) << where;
            if (!it.isEnd()) {
                ASSERT_EQ(it.key(), key) << where;
                ASSERT_EQ(it.value(), r->second) << where;
                // Erase through the iterator now and then.
                if (op >= 97) {
                    m.erase(it);
                    ref.erase(r);
                }
            }
        }
        ASSERT_EQ(m.getCount(), int(ref.size())) << where;
        checkTree(m, where);
        // checkTree reports through EXPECT, which does not end the test. Stopping here keeps later
        // steps from working on a damaged tree and burying the first failing step.
        if (::testing::Test::HasFailure())
            return;
        // The full comparison costs a pass over both maps, so it runs every 500 steps. Step 11999
        // is named because it is the last one and not a multiple of 500.
        if (step % 500 == 0 || step == 11999) {
            auto r = ref.begin();
            for (auto& e : m) {
                ASSERT_NE(r, ref.end());
                ASSERT_EQ(e.key(), r->first);
                ASSERT_EQ(e.value(), r->second);
                ++r;
            }
            // Catches an iteration that ends before all reference entries were seen; the check
            // inside the loop catches one that runs too long.
            ASSERT_EQ(r, ref.end());
        }
    }
}

TEST(CMapTest, FindFloorGivesTheLargestKeyNotAbove)
{
    CMap<double, int> m;
    EXPECT_TRUE(m.findFloor(1.0).isEnd());
    for (double k : {0.0, 17.0, 21.5, 40.0})
        m.findOrInsert(k) = int(k * 2);
    struct Case {
        double key;
        double found;  // -1: none
    } cases[] = {{-0.5, -1}, {0.0, 0.0}, {16.99, 0.0}, {17.0, 17.0}, {21.49, 17.0},
                 {21.5, 21.5}, {39.0, 21.5}, {40.0, 40.0}, {1e9, 40.0}};
    // A key between two entries gives the lower one: 39.0 lies between 21.5 and 40.0 and finds
    // 21.5. Below the smallest key there is no floor, which the table writes as -1, a value that
    // is not a key here.
    for (const Case& c : cases) {
        auto it = m.findFloor(c.key);
        EXPECT_EQ(it.isEnd() ? -1.0 : it.key(), c.found) << c.key;
    }
    // Against the standard map on random trees.
    std::mt19937 rng(777);
    std::uniform_int_distribution<int> keyDist(-300, 300);
    CMap<int, int> r;
    std::map<int, int> ref;
    for (int step = 0; step < 3000; ++step) {
        const int key = keyDist(rng);
        if (step % 3 == 2) {
            r.erase(key);
            ref.erase(key);
        } else {
            r.findOrInsert(key) = key;
            ref[key] = key;
        }
        const int probe = keyDist(rng);
        // upper_bound gives the first key above the probe, so the entry before it is the floor.
        // With keys 10 and 20 and probe 15 it points at 20, and the one before is 10. If it is
        // already the first entry, no floor exists.
        auto upper = ref.upper_bound(probe);
        auto it = r.findFloor(probe);
        ASSERT_EQ(it.isEnd(), upper == ref.begin()) << probe;
        if (!it.isEnd()) {
            ASSERT_EQ(it.key(), std::prev(upper)->first) << probe;
        }
    }
}

TEST(CMapTest, SortedInsertsStayBalanced)
{
    struct Case {
        const char* name;
        int (*keyAt)(int i, int n);
    };
    // Each function must yield every key from 1 to n exactly once, as the count and the order are
    // checked below. The alternating one gives 1, 1000, 2, 999 and so on, closing in on the
    // middle.
    const std::vector<Case> cases = {
        {"ascending", [](int i, int n) { return i + 1; }},
        {"descending", [](int i, int n) { return n - i; }},
        {"alternating ends", [](int i, int n) { return i % 2 ? n - i / 2 : 1 + i / 2; }},
    };
    const int n = 1000;
    for (const Case& c : cases) {
        CMap<int, int> m;
        for (int i = 0; i < n; ++i)
            m.findOrInsert(c.keyAt(i, n)) = i;
        int height = checkTree(m, c.name);
        EXPECT_EQ(m.getCount(), n) << c.name;
        // This is the height limit of a red-black tree. For 1000 entries it is about 19.9, so at
        // most 19 levels, where an unbalanced tree fed ascending keys would reach 1000.
        EXPECT_LE(height, 2 * std::log2(n + 1.0)) << c.name;
        int expected = 1;
        for (auto& e : m)
            EXPECT_EQ(e.key(), expected++) << c.name;
        EXPECT_EQ(expected, n + 1) << c.name;
    }
}

TEST(CMapTest, FindOrInsertReturnsExistingSlot)
{
    CMap<int, int> m;
    int& a = m.findOrInsert(5);
    EXPECT_EQ(a, 0);  // a plain value starts at zero
    a = 42;
    m.findOrInsert(1);
    m.findOrInsert(9);
    int& again = m.findOrInsert(5);
    // Comparing addresses shows that the inserts on either side of key 5 neither moved its value
    // nor made a second entry.
    EXPECT_EQ(&again, &a);
    EXPECT_EQ(again, 42);
    EXPECT_EQ(m.getCount(), 3);
    EXPECT_EQ(&m.find(5).value(), &a);
    EXPECT_EQ(&m.findInt(5).value(), &a);

    // The same entries through a const view.
    const CMap<int, int>& view = m;
    EXPECT_EQ(&view.find(5).value(), &a);
    std::vector<int> keys;
    for (auto it = view.begin(); it != view.end(); view.next(it))
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<int>{1, 5, 9}));
}

TEST(CMapTest, IntegerAndPointerKeyOrder)
{
    {
        CMap<int32_t, int> m;
        // The extremes are included because an order computed by subtracting keys would overflow
        // between INT_MIN and INT_MAX.
        for (int32_t k : {5, INT_MIN, -1, 0, INT_MAX, -70000, 1})
            m.findOrInsert(k) = 1;
        std::vector<int32_t> keys;
        for (auto& e : m)
            keys.push_back(e.key());
        EXPECT_EQ(keys, (std::vector<int32_t>{INT_MIN, -70000, -1, 0, 1, 5, INT_MAX}));
    }
    {
        // Thread ids: unsigned order.
        CMap<uint32_t, int> m;
        // Read as signed numbers, the two keys with the top bit set would come before 0.
        for (uint32_t k : {0x80000000u, 1u, 0xFFFFFFFFu, 0u})
            m.findOrInsert(k) = 1;
        std::vector<uint32_t> keys;
        for (auto& e : m)
            keys.push_back(e.key());
        EXPECT_EQ(keys, (std::vector<uint32_t>{0u, 1u, 0x80000000u, 0xFFFFFFFFu}));
    }
    {
        // Addresses with the top bit set sort after low ones.
        const uintptr_t high = ~uintptr_t(0) - 15;
        // Only the top bit is set here, so mid - 16 is an address just below the half-way point
        // and mid the first one above it. A signed comparison would put mid and high first. The
        // pointers serve as keys and are not dereferenced.
        const uintptr_t mid = uintptr_t(1) << (sizeof(void*) * 8 - 1);
        std::vector<uintptr_t> raw = {high, 0x1000, mid, 0x10, mid - 16};
        CMap<void*, int> m;
        for (uintptr_t a : raw)
            m.findOrInsert(reinterpret_cast<void*>(a)) = 1;
        std::vector<uintptr_t> keys;
        for (auto& e : m)
            keys.push_back(reinterpret_cast<uintptr_t>(e.key()));
        EXPECT_EQ(keys, (std::vector<uintptr_t>{0x10, 0x1000, mid - 16, mid, high}));
        checkTree(m, "pointer keys");
    }
}

TEST(CMapTest, StringKeysByCodeUnit)
{
    CMap<CString, int> m;
    m.findOrInsert("b") = 1;
    m.findOrInsert("a") = 2;
    m.findOrInsert("B") = 3;
    CString wideA("a");
    wideA.toWide();
    ASSERT_TRUE(wideA.isWide());
    // The wide string holds the same code unit as the narrow "a", so it must find that entry: the
    // slot holds 2 and the count stays at 3.
    int& slot = m.findOrInsert(wideA);
    EXPECT_EQ(slot, 2);
    EXPECT_EQ(m.getCount(), 3);
    EXPECT_FALSE(m.find(wideA).isEnd());

    // A prefix sorts first; a 16-bit unit above 255 after every 8-bit one.
    m.findOrInsert("ab") = 4;
    CString above;
    above.appendWideChar(0x100);
    m.findOrInsert(above) = 5;
    m.findOrInsert("\xFF") = 6;

    std::vector<int> order;
    for (auto& e : m)
        order.push_back(e.value());
    // In key order the entries are "B" (0x42), "a" (0x61), "ab", "b", 0xFF and 0x100. Comparing
    // 8-bit units as signed characters would move 0xFF to the front.
    EXPECT_EQ(order, (std::vector<int>{3, 2, 4, 1, 6, 5}));
    checkTree(m, "string keys");
    EXPECT_TRUE(m.erase(wideA));
    EXPECT_TRUE(m.find("a").isEnd());
}

TEST(CMapTest, EraseRootOfThreeThenRest)
{
    CMap<int, int> m;
    for (int k : {2, 1, 3})
        m.findOrInsert(k) = k;
    using Node = CMap<int, int>::Node;
    // Inserting 2, 1, 3 needs no rotation, so 2 is the root with two children. The erase below
    // thus takes the case where a successor has to replace the erased node.
    ASSERT_EQ(static_cast<const Node*>(m.getRoot())->key, 2);
    EXPECT_TRUE(m.erase(2));
    checkTree(m, "after root");
    EXPECT_EQ(m.getCount(), 2);
    EXPECT_TRUE(m.find(2).isEnd());
    EXPECT_TRUE(m.erase(1));
    checkTree(m, "after 1");
    EXPECT_TRUE(m.erase(3));
    checkTree(m, "after 3");
    EXPECT_EQ(m.getRoot(), m.getHeader());
    EXPECT_EQ(m.getCount(), 0);
    // The emptied map takes new entries.
    m.findOrInsert(8) = 8;
    EXPECT_EQ(checkTree(m, "refill"), 1);
}

// Entries never move: an erase relinks its successor instead of copying it,
// so pointers to other values and iterators to other entries stay good.
TEST(CMapTest, EraseKeepsOtherEntriesInPlace)
{
    CMap<int, int> m;
    std::map<int, int*> where;
    // 37 and 300 share no factor, so this visits each key from 0 to 299 once, in scattered order.
    for (int k = 0; k < 300; ++k) {
        int& v = m.findOrInsert((k * 37) % 300);
        v = (k * 37) % 300;
        where[v] = &v;
    }
    // Erase every third entry while iterating, stepping before erasing.
    for (auto it = m.begin(); !it.isEnd();) {
        // The iterator must move on while its node still exists; after the erase, cur refers to a
        // removed entry and is not used again.
        auto cur = it;
        m.next(it);
        if (cur.key() % 3 == 0) {
            where.erase(cur.key());
            m.erase(cur);
        }
    }
    checkTree(m, "after iteration erase");
    EXPECT_EQ(m.getCount(), 200);
    for (auto& [k, p] : where) {
        auto it = m.find(k);
        ASSERT_FALSE(it.isEnd());
        EXPECT_EQ(&it.value(), p);
        EXPECT_EQ(*p, k);
    }
}

TEST(CMapTest, EraseIgnoresForeignIterator)
{
    CMap<int, int> a, b;
    a.findOrInsert(1);
    b.findOrInsert(1);
    // Both maps hold key 1, so an erase that went by the iterator's key instead of its node would
    // remove the entry from a.
    a.erase(b.find(1));
    EXPECT_EQ(a.getCount(), 1);
    EXPECT_EQ(b.getCount(), 1);
    checkTree(a);
    checkTree(b);
}

TEST(CMapTest, ValuesReleasedWithTheirNodes)
{
    Counted::live = 0;
    {
        CMap<int, Counted> m;
        for (int k = 0; k < 100; ++k)
            m.findOrInsert(k).payload = k;
        EXPECT_EQ(Counted::live, 100);
        // Removes 0, 3, ... 99, which is 34 entries, and leaves 66 live values.
        for (int k = 0; k < 100; k += 3)
            m.erase(k);
        EXPECT_EQ(Counted::live, m.getCount());
        m.erase(m.begin());
        EXPECT_EQ(Counted::live, m.getCount());
        m.clear();
        EXPECT_EQ(Counted::live, 0);
        for (int k = 0; k < 10; ++k)
            m.findOrInsert(k);
        EXPECT_EQ(Counted::live, 10);
    }
    EXPECT_EQ(Counted::live, 0);  // the destructor

    {
        CMap<CString, CMap<int, Counted>> nested;
        for (const char* name : {"x", "y", "z"})
            for (int k = 0; k < 5; ++k)
                nested.findOrInsert(name).findOrInsert(k);
        EXPECT_EQ(Counted::live, 15);
        // Erasing the outer entry has to destroy the inner map, and with it that map's five
        // values.
        nested.erase("y");
        EXPECT_EQ(Counted::live, 10);
    }
    EXPECT_EQ(Counted::live, 0);

    Owned::live = OwnedDerived::live = 0;
    {
        COwningMap<int, Owned> owned;
        EXPECT_EQ(owned.findOrInsert(1), nullptr);  // the caller stores the object
        owned.findOrInsert(1) = new OwnedDerived;
        owned.findOrInsert(2) = new Owned;
        owned.findOrInsert(3) = new OwnedDerived;
        owned.findOrInsert(4);  // left null: releasing it is harmless
        EXPECT_EQ(Owned::live, 3);
        // Entry 1 holds an OwnedDerived, so both counters fall by one: Owned from 3 to 2 and
        // OwnedDerived from 2 to 1.
        owned.erase(1);
        EXPECT_EQ(Owned::live, 2);
        EXPECT_EQ(OwnedDerived::live, 1);
    }
    EXPECT_EQ(Owned::live, 0);
    EXPECT_EQ(OwnedDerived::live, 0);
}

TEST(CMapTest, StringValues)
{
    CMap<int, CString> m;
    EXPECT_TRUE(m.findOrInsert(1).isEmpty());
    // Long enough to live on the heap, so a missing release would leak a block.
    m.findOrInsert(1) = "a value long enough to leave the inline buffer behind";
    m.findOrInsert(2) = "two";
    // The copy is taken before entry 2 changes, so it must keep "two" in a string of its own.
    CMap<int, CString> copy(m);
    m.findOrInsert(2) = "changed";
    EXPECT_TRUE(copy.find(2).value() == "two");
    EXPECT_TRUE(copy.find(1).value() == m.find(1).value());
}

namespace {

// Shape, colours and keys of two trees match node for node.
template <typename M>
void expectSameShape(const M& a, const M& b, const CMapLinks* na, const CMapLinks* nb)
{
    using Node = typename M::Node;
    bool aNil = na == a.getHeader(), bNil = nb == b.getHeader();
    // Past this check either both are the header or neither is, which makes the casts to Node
    // below valid. A failure leaves only the current call, so the callers go on with their other
    // subtrees.
    ASSERT_EQ(aNil, bNil);
    if (aNil)
        return;
    // Equal addresses would mean that the two maps share a node, which both would then release.
    EXPECT_NE(na, nb);
    EXPECT_EQ(na->colour, nb->colour);
    EXPECT_EQ(static_cast<const Node*>(na)->key, static_cast<const Node*>(nb)->key);
    expectSameShape(a, b, na->left, nb->left);
    expectSameShape(a, b, na->right, nb->right);
}

// A value rule that copies its own way: the copy is marked.
struct MarkingRule : CMapValueRule<int> {
    // Hides the copy function inherited from the base rule. The added 1000 proves that copying the
    // map goes through the rule it was given.
    static void copy(int* slot, const int& source) { *slot = source + 1000; }
};

}  // namespace

TEST(CMapTest, CopyKeepsShapeKeysAndValues)
{
    Counted::live = 0;
    {
        CMap<int, Counted> source;
        std::mt19937 rng(7);
        for (int i = 0; i < 200; ++i) {
            int k = int(rng() % 1000);
            // The payload depends only on the key, so drawing a key twice stores the same value
            // again. Because of such repeats the number of entries is not known in advance and is
            // read from the counter below.
            source.findOrInsert(k).payload = k * 2;
        }
        for (int i = 0; i < 50; ++i)
            source.erase(int(rng() % 1000));  // red nodes and uneven shape
        const int live = Counted::live;

        CMap<int, Counted> copy(source);
        checkTree(copy, "copy");
        EXPECT_EQ(copy.getCount(), source.getCount());
        EXPECT_EQ(Counted::live, 2 * live);
        expectSameShape(source, copy, source.getRoot(), copy.getRoot());
        for (auto& e : copy)
            EXPECT_EQ(e.value().payload, e.key() * 2);

        // The copy is independent of the source.
        copy.begin().value().payload = -1;
        EXPECT_NE(source.begin().value().payload, -1);
        copy.findOrInsert(5000);
        EXPECT_TRUE(source.find(5000).isEnd());

        // Assignment releases the target's entries first.
        CMap<int, Counted> target;
        for (int k = 0; k < 30; ++k)
            target.findOrInsert(-k);
        target = source;
        // The source and the target hold the same number of values, and the copy has one more
        // after the insert of 5000. The 30 old values of the target must be gone.
        EXPECT_EQ(Counted::live, 2 * live + copy.getCount());
        expectSameShape(source, target, source.getRoot(), target.getRoot());
        checkTree(target, "assigned");

        // Self-assignment keeps the map.
        auto& alias = target;
        // Releasing the target's entries before copying would destroy the source here, so the
        // assignment has to leave the map as it is.
        target = alias;
        EXPECT_EQ(target.getCount(), source.getCount());
        checkTree(target, "self-assigned");

        // Copy of an empty map, and an empty map assigned over a full one.
        CMap<int, Counted> empty;
        CMap<int, Counted> emptyCopy(empty);
        EXPECT_EQ(checkTree(emptyCopy, "empty copy"), 0);
        target = empty;
        EXPECT_EQ(target.getCount(), 0);
        EXPECT_EQ(checkTree(target, "emptied"), 0);
    }
    EXPECT_EQ(Counted::live, 0);

    CMap<int, int, MarkingRule> marked;
    marked.findOrInsert(1) = 1;
    marked.findOrInsert(2) = 2;
    CMap<int, int, MarkingRule> markedCopy(marked);
    EXPECT_EQ(markedCopy.find(1).value(), 1001);
    EXPECT_EQ(markedCopy.find(2).value(), 1002);
    EXPECT_EQ(marked.find(1).value(), 1);
}

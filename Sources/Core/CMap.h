#pragma once
// The ordered map: a red-black tree sorted by key. The map's own header node
// is also the nil leaf that stands for every missing child, so a node whose
// child link is the header has no child there; the header's left and right
// links point at itself and its colour stays black.
//
// Nodes live on the small-object allocator and are never moved while in the
// map: an erase relinks nodes instead of copying entries, so references to
// other entries' keys and values, and iterators to them, stay valid. Because
// the leaves point at the header inside the map object, a map cannot be
// relocated; copying clones the whole tree.
//
// Keys: CString by code-unit order, integers by their own signedness (int32
// signed, uint32 unsigned), pointers by unsigned address. Values are built,
// copied and released by the value rule (CMapValueRule<V> unless the instance
// names another), so a map of strings, arrays or nested maps releases them
// with its nodes; a plain value is zero on insert.
//
// No lock: a map reached from several threads is guarded by its owner. The
// find path allocates nothing; an insert takes one small block.

#include "Core/CMemPool.h"
#include "Core/CString.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace zem {

// Links shared by the nodes and the map's header (the nil leaf).
struct CMapLinks {
    CMapLinks* left;
    CMapLinks* right;
    CMapLinks* parent;  // null for the root
    int32_t colour;     // kMapRed or kMapBlack
};

constexpr int32_t kMapBlack = 0;
constexpr int32_t kMapRed = 1;

// Key order: negative, zero or positive as a sorts before, with or after b.
template <typename K>
struct CMapKeyOrder {
    static int compare(const K& a, const K& b) { return a < b ? -1 : (b < a ? 1 : 0); }
};

// Pointer keys by unsigned address.
template <typename T>
struct CMapKeyOrder<T*> {
    static int compare(T* a, T* b)
    {
        uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
        return x < y ? -1 : (y < x ? 1 : 0);
    }
};

template <>
struct CMapKeyOrder<CString> {
    static int compare(const CString& a, const CString& b) { return a.compare(b); }
};

// How a value is built on insert, cloned by a map copy and released with its
// node. Specialise it for a value type, or hand a rule of its own to CMap, to
// change any of the three.
template <typename V>
struct CMapValueRule {
    // Value-initialised: zero for plain values, the default for classes.
    static void construct(V* slot) { ::new (static_cast<void*>(slot)) V(); }
    static void copy(V* slot, const V& source) { ::new (static_cast<void*>(slot)) V(source); }
    static void destroy(V& value) { value.~V(); }
};

// Values that are owned objects held by pointer: null on insert (the caller
// stores the object), deleted through their virtual destructor on release,
// never copied.
template <typename T>
struct CMapOwnedRule {
    static_assert(std::has_virtual_destructor<T>::value || std::is_final<T>::value,
                  "owned objects are deleted through their destructor");
    static void construct(T** slot) { *slot = nullptr; }
    static void copy(T** slot, T* const& source) = delete;
    static void destroy(T*& value) { delete value; }
};

// The key-independent part: tree shape, rebalancing and in-order stepping.
class CMapBase {
public:
    CMapBase()
    {
        header.left = &header;
        header.right = &header;
        header.parent = nullptr;
        header.colour = kMapBlack;
        root = &header;
        count = 0;
    }
    CMapBase(const CMapBase&) = delete;
    CMapBase& operator=(const CMapBase&) = delete;

    int getCount() const { return count; }

    // The tree itself, for checkers and tools; the header is the nil leaf.
    const CMapLinks* getRoot() const { return root; }
    const CMapLinks* getHeader() const { return &header; }

    // The node after `node` in key order, or null past the last (and for
    // null). Relies on the root's parent being null.
    CMapLinks* nextNode(const CMapLinks* node) const;

protected:
    ~CMapBase() = default;

    // The smallest node, or null for an empty map.
    CMapLinks* firstNode() const;
    // Colours and rotates after `node` was linked in as a red leaf; counts it.
    void insertRebalance(CMapLinks* node);
    // Takes z out of the tree and fixes the colours; the caller frees z.
    void unlink(CMapLinks* z);

    void rotateLeft(CMapLinks* x);
    void rotateRight(CMapLinks* x);

    CMapLinks header;
    CMapLinks* root;
    int32_t count;
};

static_assert(sizeof(CMapLinks) == 4 * sizeof(void*), "left, right, parent, colour");
static_assert(sizeof(CMapBase) == sizeof(CMapLinks) + 2 * sizeof(void*), "header, root, count");

template <typename K, typename V, typename Rule = CMapValueRule<V>>
class CMap : public CMapBase {
public:
    struct Node : CMapLinks {
        K key;
        union {
            V value;  // built and released by the rule
        };
        explicit Node(const K& k) : key(k) {}
        ~Node() {}
    };
    static_assert(alignof(Node) <= size_t(kMemBlockAlign), "node alignment beyond the allocator's");

    // {node, map}; the end (and "not found") has a null node. Also usable in
    // a range-for, where each element is the iterator itself:
    //     for (auto& e : map) use(e.key(), e.value());
    template <bool IsConst>
    class Iter {
    public:
        using MapType = std::conditional_t<IsConst, const CMap, CMap>;
        using NodeType = std::conditional_t<IsConst, const Node, Node>;
        using ValueType = std::conditional_t<IsConst, const V, V>;

        Iter() = default;
        Iter(NodeType* n, MapType* m) : node(n), map(m) {}
        template <bool C = IsConst, typename = std::enable_if_t<C>>
        Iter(const Iter<false>& other) : node(other.node), map(other.map)
        {
        }

        bool isEnd() const { return node == nullptr; }
        explicit operator bool() const { return node != nullptr; }
        const K& key() const { return node->key; }
        ValueType& value() const { return node->value; }

        Iter& operator++()
        {
            node = static_cast<NodeType*>(map->nextNode(node));
            return *this;
        }
        const Iter& operator*() const { return *this; }
        bool operator==(const Iter& other) const { return node == other.node; }
        bool operator!=(const Iter& other) const { return node != other.node; }

        NodeType* node = nullptr;
        MapType* map = nullptr;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    CMap() = default;
    // Clones the tree with its shape and colours; values through Rule::copy.
    CMap(const CMap& other) : CMapBase() { copyFrom(other); }
    CMap& operator=(const CMap& other)
    {
        if (this != &other) {
            clear();
            copyFrom(other);
        }
        return *this;
    }
    // Releases every node; the map object itself is left as it is.
    ~CMap()
    {
        if (root != &header)
            eraseSubtree(asNode(root));
    }

    // Maps held by pointer live on the small-object allocator.
    static void* operator new(size_t size) { return memAlloc(uint32_t(size)); }
    static void operator delete(void* p) { memFree(p); }

    // The value of `key`, inserting an entry with the rule's initial value
    // when there is none.
    V& findOrInsert(const K& key)
    {
        CMapLinks* parent = nullptr;
        int side = 0;
        for (CMapLinks* n = root; n != &header;) {
            side = CMapKeyOrder<K>::compare(key, asNode(n)->key);
            if (side == 0)
                return asNode(n)->value;
            parent = n;
            n = side < 0 ? n->left : n->right;
        }
        Node* node = allocNode(key);
        Rule::construct(&node->value);
        node->left = &header;
        node->right = &header;
        node->parent = parent;
        node->colour = kMapRed;
        if (!parent)
            root = node;
        else if (side < 0)
            parent->left = node;
        else
            parent->right = node;
        insertRebalance(node);
        return node->value;
    }

    iterator find(const K& key) { return iterator(findNode(key), this); }
    const_iterator find(const K& key) const { return const_iterator(findNode(key), this); }
    iterator findInt(const K& key) { return find(key); }
    const_iterator findInt(const K& key) const { return find(key); }
    // The entry with the largest key not above `key`; the end when every key
    // is above it. One walk down the tree.
    iterator findFloor(const K& key)
    {
        Node* best = nullptr;
        for (CMapLinks* n = root; n != &header;) {
            if (CMapKeyOrder<K>::compare(asNode(n)->key, key) <= 0) {
                best = asNode(n);
                n = n->right;
            } else {
                n = n->left;
            }
        }
        return iterator(best, this);
    }

    // Removes the entry with `key`, if any; true when one was removed.
    bool erase(const K& key)
    {
        Node* node = findNode(key);
        if (!node)
            return false;
        unlink(node);
        freeNode(node);
        return true;
    }
    // Removes the entry `it` points at; the end, or an iterator of another
    // map, is ignored. Iterators to other entries stay valid.
    void erase(const iterator& it)
    {
        if (!it.node || it.map != this)
            return;
        unlink(it.node);
        freeNode(it.node);
    }

    iterator begin() { return iterator(asNode(firstNode()), this); }
    const_iterator begin() const { return const_iterator(asNode(firstNode()), this); }
    iterator end() { return iterator(nullptr, this); }
    const_iterator end() const { return const_iterator(nullptr, this); }
    void next(iterator& it) const { ++it; }
    void next(const_iterator& it) const { ++it; }

    // Releases every node; the map is empty afterwards.
    void clear()
    {
        if (root != &header)
            eraseSubtree(asNode(root));
        root = &header;
        header.parent = nullptr;
        count = 0;
    }

private:
    static Node* asNode(CMapLinks* n) { return static_cast<Node*>(n); }
    static const Node* asNode(const CMapLinks* n) { return static_cast<const Node*>(n); }

    Node* findNode(const K& key) const
    {
        for (const CMapLinks* n = root; n != &header;) {
            int side = CMapKeyOrder<K>::compare(key, asNode(n)->key);
            if (side == 0)
                return const_cast<Node*>(asNode(n));
            n = side < 0 ? n->left : n->right;
        }
        return nullptr;
    }

    static Node* allocNode(const K& key) { return ::new (memAlloc(uint32_t(sizeof(Node)))) Node(key); }

    // Value first, then the key, then the block.
    static void freeNode(Node* node)
    {
        Rule::destroy(node->value);
        node->~Node();
        memFree(node);
    }

    // Children first; the depth is the tree's height, at most 2 log2(n + 1).
    void eraseSubtree(Node* node)
    {
        if (node->left != &header)
            eraseSubtree(asNode(node->left));
        if (node->right != &header)
            eraseSubtree(asNode(node->right));
        freeNode(node);
    }

    // A clone of the subtree at `source` (whose nil leaf is sourceHeader),
    // hung below `parent`, with the same shape and colours.
    Node* copySubtree(const Node* source, CMapLinks* parent, const CMapLinks* sourceHeader)
    {
        Node* node = allocNode(source->key);
        Rule::copy(&node->value, source->value);
        node->parent = parent;
        node->colour = source->colour;
        node->left = source->left == sourceHeader ? &header : copySubtree(asNode(source->left), node, sourceHeader);
        node->right = source->right == sourceHeader ? &header : copySubtree(asNode(source->right), node, sourceHeader);
        return node;
    }

    // Into an empty map.
    void copyFrom(const CMap& other)
    {
        if (other.root != &other.header)
            root = copySubtree(asNode(other.root), nullptr, &other.header);
        count = other.count;
    }
};

// 32-bit key (or pointer) -> object owned by the map.
template <typename K, typename T>
using COwningMap = CMap<K, T*, CMapOwnedRule<T>>;

}  // namespace zem

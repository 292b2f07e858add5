#pragma once
// Shared pieces of the object-model tests: a console that records log lines,
// a shared root for the test's lifetime (trees initialised without one are
// frozen), a test object that records its handler runs, a builder of binary
// definitions, and error-chain helpers.

#include "Core/CClassInfo.h"
#include "Core/CErrorList.h"
#include "Core/CObject.h"
#include "Core/Log.h"

#include "FileTestFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zemtest {

class RecordingConsole : public zem::CConsole {
public:
    void printLine(const zem::CString& line) override { lines.push_back(str(line)); }
    std::vector<std::string> lines;
};

// Records log lines while it lives.
class LogCapture {
public:
    LogCapture() : previous(zem::getLogConsole()) { zem::setLogConsole(&console); }
    ~LogCapture() { zem::setLogConsole(previous); }
    const std::vector<std::string>& lines() const { return console.lines; }
    void clear() { console.lines.clear(); }
    int count(const std::string& line) const
    {
        int n = 0;
        for (const std::string& l : console.lines)
            n += l == line;
        return n;
    }

private:
    RecordingConsole console;
    zem::CConsole* previous;
};

// A root made as the application makes one: default class info, own root.
inline zem::CObject* newRoot()
{
    zem::CObject* root = new zem::CObject();
    root->initAsRoot();
    return root;
}

// Runs the last phase of an object while no shared root is published, which
// freezes it (read-only), then publishes `shared` again.
inline void freezeWithoutSharedRoot(zem::CObject* object, zem::CObject* shared)
{
    zem::CObject::setSharedRoot(nullptr);
    EXPECT_EQ(takeChain(object->initChilds()), "");
    zem::CObject::setSharedRoot(shared);
}

// Publishes a shared root for the test and releases it afterwards.
class SharedRootScope {
public:
    SharedRootScope() : previous(zem::CObject::getSharedRoot())
    {
        zem::initDefaultClassInfo();
        root = newRoot();
        zem::CObject::setSharedRoot(root);
        EXPECT_EQ(takeChain(root->init()), "");
        EXPECT_EQ(takeChain(root->initAttributes()), "");
        EXPECT_EQ(takeChain(root->initChilds()), "");
    }
    ~SharedRootScope()
    {
        zem::CObject::setSharedRoot(previous);
        root->release();
    }
    zem::CObject* previous;
    zem::CObject* root;
};

// A child added and initialised the way createChild does it, without
// templates; fails the test on error.
inline zem::CObject* addInitialised(zem::CObject* parent, const char* tag, const char* name)
{
    zem::CObject* child = nullptr;
    EXPECT_EQ(takeChain(parent->addChild(child, tag, name, false)), "");
    if (!child)
        return nullptr;
    EXPECT_EQ(takeChain(child->init()), "");
    EXPECT_EQ(takeChain(child->initAttributes()), "");
    EXPECT_EQ(takeChain(child->initChilds()), "");
    return child;
}

// Adds a child with the given attributes and initialises it as the loader
// does; `finish` false leaves initChilds to the caller (a root view waiting
// for its children). "" on success, else the errors' messages.
inline std::string makeObject(zem::CObject*& made, zem::CObject* parent, const char* tag, const char* name,
                              const std::vector<std::pair<std::string, std::string>>& attrs, bool finish = true)
{
    made = nullptr;
    std::string err = takeChain(parent->addChild(made, tag, name, false));
    for (const auto& a : attrs)
        err += takeChain(made->setAttribute(a.first.c_str(), a.second.c_str(), false));
    if (!err.empty())
        return err;
    err = takeMessage(made->init());
    if (err.empty())
        err = takeMessage(made->initAttributes());
    if (err.empty() && finish)
        err = takeMessage(made->initChilds());
    return err;
}

// The "fail" handler of the test classes: refuses while "fail" reads true.
inline zem::CErrorList* refuseWhileFailSet(zem::CObject* object)
{
    if (object->getBoolAttr("fail", false))
        return ZEM_ERROR(nullptr, object->getFullName(), "@zemstr_Test_updateFail handler refused");
    return nullptr;
}

// A test object that records its handler runs, in order. Its "fail" handler
// (attrHandler<RecordingObject, &RecordingObject::updateFail>) records
// "fail", then refuses while "fail" reads true.
class RecordingObject : public zem::CObject {
public:
    zem::CErrorList* updateFail()
    {
        record("fail");
        return refuseWhileFailSet(this);
    }

    std::vector<std::string> calls;

protected:
    zem::CErrorList* record(const std::string& what)
    {
        calls.push_back(what);
        return nullptr;
    }
};

// Builds binary definitions: a string pool numbered in order of first use
// (index 0 is the empty string), then nodes written into byte vectors.
class DefinitionBuilder {
public:
    DefinitionBuilder() { index(""); }

    uint16_t index(const std::string& s)
    {
        auto it = ids.find(s);
        if (it != ids.end())
            return it->second;
        uint16_t id = uint16_t(strings.size());
        strings.push_back(s);
        ids[s] = id;
        return id;
    }

    static void u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
    static void u16(std::vector<uint8_t>& out, uint16_t v)
    {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    static void u32(std::vector<uint8_t>& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    }

    // One element node; `children` are complete child entries.
    std::vector<uint8_t> element(const std::vector<std::pair<std::string, std::string>>& attrs,
                                 const std::vector<std::vector<uint8_t>>& children = {})
    {
        std::vector<uint8_t> out;
        u8(out, 0);
        u16(out, uint16_t(attrs.size()));
        for (const auto& a : attrs) {
            u16(out, index(a.first));
            u16(out, index(a.second));
        }
        u16(out, uint16_t(children.size()));
        for (const auto& c : children)
            out.insert(out.end(), c.begin(), c.end());
        return out;
    }

    // A child entry: tag, name, node.
    std::vector<uint8_t> child(const std::string& tag, const std::string& name, const std::vector<uint8_t>& node)
    {
        std::vector<uint8_t> out;
        u16(out, index(tag));
        u16(out, index(name));
        out.insert(out.end(), node.begin(), node.end());
        return out;
    }

    // A template entry: tag "template", its name, and a data node named by
    // the class tag holding the tag index and the body.
    std::vector<uint8_t> templateChild(const std::string& name, const std::string& classTag,
                                       const std::vector<uint8_t>& body)
    {
        std::vector<uint8_t> bytes;
        u32(bytes, index(classTag));
        bytes.insert(bytes.end(), body.begin(), body.end());
        std::vector<uint8_t> node;
        u8(node, 1);
        u16(node, index(classTag));
        u32(node, uint32_t(bytes.size()));
        node.insert(node.end(), bytes.begin(), bytes.end());
        return child("template", name, node);
    }

    // The pool, then the root tag index and the root node.
    std::vector<uint8_t> payload(const std::vector<uint8_t>& rootNode, uint32_t rootTag = 0)
    {
        std::vector<uint8_t> out;
        std::vector<uint8_t> text;
        std::vector<uint32_t> offsets;
        const uint32_t tableBytes = uint32_t(strings.size()) * 4;
        for (const std::string& s : strings) {
            offsets.push_back(tableBytes + uint32_t(text.size()));
            text.insert(text.end(), s.begin(), s.end());
            text.push_back(0);
        }
        u32(out, uint32_t(strings.size()));
        u32(out, tableBytes + uint32_t(text.size()));
        for (uint32_t o : offsets)
            u32(out, o);
        out.insert(out.end(), text.begin(), text.end());
        u32(out, rootTag);
        out.insert(out.end(), rootNode.begin(), rootNode.end());
        return out;
    }

    std::vector<std::string> strings;

private:
    std::map<std::string, uint16_t> ids;
};

// Enters a test class under its tag once per process (the creator map lives
// as long as the process, and tests may run repeatedly).
inline zem::CClassInfo* registerTestClass(const char* tag, zem::ObjectFactory factory,
                                          zem::ClassRegistration registration)
{
    static std::map<std::string, zem::CClassInfo*> done;
    auto it = done.find(tag);
    if (it != done.end())
        return it->second;
    zem::CClassInfo* info = zem::newClassInfo();
    registration(info);
    EXPECT_EQ(takeChain(zem::CObject::registerCreator(tag, factory, info)), "");
    done[tag] = info;
    return info;
}

// Enters a library's class-table rows (from its ...ClassRows()) with
// registerTestClass: every row but those of the `skipped` tags.
inline void registerRows(const zem::CClassTableRow* rows, std::initializer_list<const char*> skipped = {})
{
    for (; rows->factory; ++rows) {
        bool skip = false;
        for (const char* tag : skipped)
            skip = skip || std::string(tag) == rows->tag;
        if (!skip)
            registerTestClass(rows->tag, rows->factory, rows->registration);
    }
}

// Enters the rows of those tags only; each must stand in the rows.
inline void registerRowsOf(const zem::CClassTableRow* rows, std::initializer_list<const char*> tags)
{
    for (const char* tag : tags) {
        const zem::CClassTableRow* row = rows;
        while (row->factory && std::string(tag) != row->tag)
            ++row;
        EXPECT_NE(row->factory, nullptr) << tag << " has no row";
        if (row->factory)
            registerTestClass(tag, row->factory, row->registration);
    }
}

// Full names of a subtree, depth first, one per line, for comparisons.
inline std::string describeTree(const zem::CObject* o)
{
    std::string out;
    for (int i = 0; i < o->getChildCount(); ++i) {
        const zem::CObject* c = o->getChild(i);
        out += str(c->getFullName()) + " [" + str(c->getTag()) + "] state " + std::to_string(c->getState()) + "\n";
        out += describeTree(c);
    }
    return out;
}

// `base` with each pair of `extra` setting the value of its name, or
// appended when `base` has no such name: a fixture's default attributes
// with a test's own.
template <class Pairs>
Pairs withOverrides(Pairs base, const Pairs& extra)
{
    for (const auto& e : extra) {
        bool replaced = false;
        for (auto& a : base)
            if (std::string(a.first) == std::string(e.first)) {
                a.second = e.second;
                replaced = true;
            }
        if (!replaced)
            base.push_back(e);
    }
    return base;
}

}  // namespace zemtest

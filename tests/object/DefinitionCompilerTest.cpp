// Round trips of the definition compiler: a definition written as XML is
// compiled when the build runs and embedded together with its XML text; the
// tests load the compiled form and walk it side by side with the XML.
#include "Core/CObject.h"

#include "Core/CErrorList.h"
#include "Core/CResource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace zem;

namespace {

std::string utf8(const CString& s)
{
    std::string out;
    for (int i = 0; i < s.getLength(); ++i) {
        unsigned c = s.charAt(i);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

CString fromUtf8(const std::string& text)
{
    CString s;
    s.setUTF8(text.data(), int(text.size()));
    return s;
}

std::string errorText(CErrorList* err)
{
    std::string out;
    for (int i = 0; err && i < err->getLineCount(); ++i)
        out += utf8(err->getLine(i)) + "\n";
    delete err;
    return out;
}

// ---------------------------------------------------------------------------
// The XML side: a reader for the subset the definitions are written in (the
// declaration, comments, elements, quoted attributes, the five predefined
// entities and character references, blank text). It shares no code with the
// compiler, so that the two sides of the comparison are read independently.

struct XmlElement {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attributes;  // document order
    std::vector<XmlElement> children;
    int line = 0;

    std::string name() const
    {
        for (const auto& a : attributes)
            if (a.first == "name")
                return a.second;
        return std::string();
    }
};

class XmlReader {
public:
    explicit XmlReader(std::string text) : s(std::move(text)) {}

    // False with `error` set when the text is outside the subset.
    bool read(XmlElement& root, std::string& error)
    {
        if (s.compare(0, 3, "\xEF\xBB\xBF") == 0)
            pos = 3;
        if (!skipMisc() || !element(root) || !skipMisc())
            return fail(error);
        if (pos != s.size()) {
            problem = "content after the root element";
            return fail(error);
        }
        return true;
    }

private:
    bool fail(std::string& error)
    {
        error = "line " + std::to_string(lineAt(pos)) + ": " + problem;
        return false;
    }
    int lineAt(size_t at) const { return 1 + int(std::count(s.begin(), s.begin() + std::min(at, s.size()), '\n')); }
    bool at(const char* text) const { return s.compare(pos, std::char_traits<char>::length(text), text) == 0; }
    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void skipBlanks()
    {
        while (pos < s.size() && blank(s[pos]))
            ++pos;
    }
    bool skipPast(const char* end)
    {
        size_t found = s.find(end, pos);
        if (found == std::string::npos) {
            problem = std::string("no closing ") + end;
            return false;
        }
        pos = found + std::char_traits<char>::length(end);
        return true;
    }
    // Blanks, comments and processing instructions (the declaration).
    bool skipMisc()
    {
        for (;;) {
            skipBlanks();
            if (at("<!--")) {
                if (!skipPast("-->"))
                    return false;
            } else if (at("<?")) {
                if (!skipPast("?>"))
                    return false;
            } else {
                return true;
            }
        }
    }
    bool readName(std::string& name)
    {
        size_t start = pos;
        while (pos < s.size() && !blank(s[pos]) && s[pos] != '=' && s[pos] != '>' && s[pos] != '/')
            ++pos;
        name = s.substr(start, pos - start);
        if (name.empty())
            problem = "a name expected";
        return !name.empty();
    }
    static void putUtf8(std::string& out, unsigned long c)
    {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    // An attribute value: references decoded, line ends and tabs as blanks
    // (XML's attribute value normalisation).
    bool value(std::string& out)
    {
        const char quote = pos < s.size() ? s[pos] : 0;
        if (quote != '"' && quote != '\'') {
            problem = "a quoted value expected";
            return false;
        }
        ++pos;
        while (pos < s.size() && s[pos] != quote) {
            char c = s[pos];
            if (c == '&') {
                size_t semi = s.find(';', pos);
                if (semi == std::string::npos) {
                    problem = "an unterminated reference";
                    return false;
                }
                const std::string ref = s.substr(pos + 1, semi - pos - 1);
                static const std::map<std::string, char> named = {
                    {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
                if (named.count(ref)) {
                    out += named.at(ref);
                } else if (ref.size() > 2 && ref[0] == '#' && ref[1] == 'x') {
                    putUtf8(out, std::stoul(ref.substr(2), nullptr, 16));
                } else if (ref.size() > 1 && ref[0] == '#') {
                    putUtf8(out, std::stoul(ref.substr(1), nullptr, 10));
                } else {
                    problem = "an unknown reference &" + ref + ";";
                    return false;
                }
                pos = semi + 1;
            } else if (c == '\r' && pos + 1 < s.size() && s[pos + 1] == '\n') {
                ++pos;
            } else {
                out += (c == '\n' || c == '\t' || c == '\r') ? ' ' : c;
                ++pos;
            }
        }
        if (pos == s.size()) {
            problem = "an unterminated value";
            return false;
        }
        ++pos;
        return true;
    }
    bool element(XmlElement& e)
    {
        if (!at("<")) {
            problem = "an element expected";
            return false;
        }
        ++pos;
        e.line = lineAt(pos);
        if (!readName(e.tag))
            return false;
        for (;;) {
            skipBlanks();
            if (at("/>")) {
                pos += 2;
                return true;
            }
            if (at(">")) {
                ++pos;
                break;
            }
            std::string name, text;
            if (!readName(name))
                return false;
            skipBlanks();
            if (!at("=")) {
                problem = "'=' expected after " + name;
                return false;
            }
            ++pos;
            skipBlanks();
            if (!value(text))
                return false;
            e.attributes.emplace_back(name, text);
        }
        for (;;) {
            if (!skipMisc())
                return false;
            if (at("</")) {
                pos += 2;
                std::string end;
                if (!readName(end))
                    return false;
                skipBlanks();
                if (end != e.tag || !at(">")) {
                    problem = "</" + e.tag + "> expected";
                    return false;
                }
                ++pos;
                return true;
            }
            if (!at("<")) {
                problem = "text where an element was expected";
                return false;
            }
            e.children.emplace_back();
            if (!element(e.children.back()))
                return false;
        }
    }

    std::string s;
    size_t pos = 0;
    std::string problem;
};

// ---------------------------------------------------------------------------
// The comparison.

struct Expectation {
    bool exactAttributes;  // the object has no attribute the XML does not give
};

// A value written as "false" is stored as the integer 0; any other text is
// stored as text. Texts with a value reference in braces are expanded on the
// way in, so only their presence is compared.
void expectAttributes(CObject* object, const XmlElement& e, bool named, const Expectation& how,
                      const std::string& where)
{
    int expectedCount = named ? 2 : 0;  // "name" and "full-name" from addChild
    for (const auto& [name, text] : e.attributes) {
        if (name == "name")
            continue;
        ++expectedCount;
        const CAttrValue* value = object->findAttribute(fromUtf8(name));
        if (!value) {
            ADD_FAILURE() << where << ": attribute '" << name << "' missing (XML line " << e.line << ")";
            continue;
        }
        if (text == "false") {
            EXPECT_EQ(value->getType(), kAttrInt) << where << " " << name;
            EXPECT_EQ(value->getInt(-1), 0) << where << " " << name;
            EXPECT_FALSE(value->getBool(true)) << where << " " << name;
        } else if (text.find('{') == std::string::npos) {
            EXPECT_EQ(value->getType(), kAttrString) << where << " " << name;
            EXPECT_EQ(utf8(value->rawString()), text) << where << " " << name;
            EXPECT_TRUE(value->rawString() == fromUtf8(text)) << where << " " << name << ": width or units differ";
        }
    }
    if (named) {
        const CAttrValue* fullName = object->findAttribute("full-name");
        ASSERT_NE(fullName, nullptr) << where;
        EXPECT_EQ(utf8(fullName->rawString()), utf8(object->getFullName())) << where;
    }
    if (how.exactAttributes) {
        EXPECT_EQ(object->getAttributes().getCount(), expectedCount) << where << ": extra attributes";
    }
}

// Walks the object and the element side by side: tag, attributes, children
// with their numbered names and full names, and each template, which is
// instantiated with createChild and compared with its body. Returns the
// number of objects compared.
int expectSameTree(CObject* object, const XmlElement& e, int expectedState, bool named, const Expectation& how,
                   const std::string& where)
{
    int compared = 1;
    EXPECT_EQ(object->getState(), expectedState) << where;
    EXPECT_EQ(object->getData(), nullptr) << where;
    expectAttributes(object, e, named, how, where);
    if (object->getChildCount() != int(e.children.size())) {
        ADD_FAILURE() << where << ": " << object->getChildCount() << " children, the XML (line " << e.line
                      << ") has " << e.children.size();
        return compared;
    }

    std::map<std::string, int> uses;  // per name, children named so far
    std::vector<std::pair<CObject*, const XmlElement*>> templates;
    for (size_t i = 0; i < e.children.size(); ++i) {
        const XmlElement& x = e.children[i];
        CObject* child = object->getChild(int(i));
        const std::string name = x.name();
        EXPECT_EQ(name.find('#'), std::string::npos) << "keep numbered names out of the fixtures";
        const int number = uses[name]++;
        const std::string stored = number ? name + "#" + std::to_string(number) : name;
        const std::string fullName = object->getFullName().isEmpty() ? stored : utf8(object->getFullName()) + "." + stored;
        const std::string at = where + "/" + stored;
        EXPECT_EQ(child->getParent(), object) << at;
        EXPECT_EQ(utf8(child->getFullName()), fullName) << at;
        const CAttrValue* storedName = child->findAttribute("name");
        if (storedName) {
            EXPECT_EQ(utf8(storedName->rawString()), stored) << at;
        } else {
            ADD_FAILURE() << at << ": no attribute 'name'";
        }

        if (x.tag != "template") {
            EXPECT_EQ(utf8(child->getTag()), x.tag) << at;
            compared += expectSameTree(child, x, 4, true, how, at);
            continue;
        }
        // A template: an object of tag "template" holding the body unread.
        ++compared;
        EXPECT_EQ(utf8(child->getTag()), "template") << at;
        EXPECT_EQ(child->getChildCount(), 0) << at;
        EXPECT_EQ(child->getState(), 4) << at;
        EXPECT_EQ(object->findTemplate(fromUtf8(stored)), child) << at;
        EXPECT_EQ(child->getAttributes().getCount(), 2) << at << ": a template carries only its names";
        if (x.children.size() != 1) {
            ADD_FAILURE() << at << ": the XML template (line " << x.line << ") does not hold one element";
            continue;
        }
        const XmlElement& body = x.children[0];
        CObjectData* data = child->getData();
        if (!data) {
            ADD_FAILURE() << at << ": a template without its data record";
            continue;
        }
        EXPECT_EQ(utf8(data->name), body.tag) << at;
        EXPECT_TRUE(data->isInPlace()) << at << ": an embedded template stays in the resource";
        // The body: its tag index, then at least an empty element node.
        if (data->getSize() < 4u + 5u) {
            ADD_FAILURE() << at << ": " << data->getSize() << " bytes of template data";
            continue;
        }
        const uint8_t* bytes = data->getData();
        const uint32_t tagIndex = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                                  uint32_t(bytes[3]) << 24;
        const CString* tag = data->getPool()->get(int(tagIndex));
        if (tag) {
            EXPECT_EQ(utf8(*tag), body.tag) << at;
        } else {
            ADD_FAILURE() << at << ": tag index " << tagIndex << " outside the pool";
        }
        templates.emplace_back(child, &x);
    }

    // Instantiated after the walk, so that the children compared above are
    // the ones read from the definition; each instance is released again.
    for (const auto& [templateObject, x] : templates) {
        const XmlElement& body = x->children[0];
        const std::string instanceName = "instance-of-" + x->name();
        const std::string at = where + "/" + instanceName;
        const int before = object->getChildCount();
        CObject* instance = nullptr;
        CErrorList* err =
            object->createChild<CObject>(instance, fromUtf8(x->name()), fromUtf8(instanceName), true, nullptr, nullptr);
        if (err || !instance) {
            ADD_FAILURE() << at << ": createChild failed:\n" << errorText(err);
            continue;
        }
        EXPECT_EQ(utf8(instance->getTag()), body.tag) << at;
        EXPECT_EQ(instance->getTemplateObject(), templateObject) << at;
        compared += expectSameTree(instance, body, 3, true, how, at);
        instance->release();
        EXPECT_EQ(object->getChildCount(), before) << at;
    }
    return compared;
}

int countElements(const XmlElement& e)
{
    int n = 1;
    for (const XmlElement& child : e.children)
        n += countElements(child);
    return n;
}

// ---------------------------------------------------------------------------

// Loads a compiled definition into a fresh root published as the shared root,
// as the application's start does, so that the tree is writable and its
// templates can be instantiated.
class DefinitionCompilerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initResourceMap(); }

    void TearDown() override
    {
        CObject::setSharedRoot(previousShared);
        if (root)
            root->release();
    }

    void load(const char* name)
    {
        previousShared = CObject::getSharedRoot();
        root = new CObject();
        root->initAsRoot();
        CObject::setSharedRoot(root);
        CErrorList* err = root->loadFromResource(name, true);
        ASSERT_EQ(err, nullptr) << errorText(err);
    }

    void readSource(const char* name, XmlElement& xml)
    {
        const CResource* source = findResource(name);
        ASSERT_NE(source, nullptr) << name;
        std::string error;
        XmlReader reader(std::string(reinterpret_cast<const char*>(source->data), size_t(source->size)));
        ASSERT_TRUE(reader.read(xml, error)) << name << " " << error;
    }

    CObject* root = nullptr;
    CObject* previousShared = nullptr;
};

TEST_F(DefinitionCompilerTest, FixtureLoadsAsTheTreeItWasWrittenAs)
{
    ASSERT_NO_FATAL_FAILURE(load("Tree.xml"));
    XmlElement xml;
    ASSERT_NO_FATAL_FAILURE(readSource("Tree.source.xml", xml));

    // Every element of the file is compared exactly once: outside the
    // templates as the object read, inside them as the instance made.
    const int compared = expectSameTree(root, xml, 4, false, Expectation{true}, "root");
    EXPECT_EQ(compared, countElements(xml));
    EXPECT_EQ(compared, 23);

    // A few values read back the ordinary way, so that the walk above cannot
    // pass on two empty sides.
    struct Case {
        const char* path;
        const char* attribute;
        const char* text;  // UTF-8
    };
    const Case cases[] = {
        {"first", "octal", "010"},
        {"first", "off", "0"},
        {"first.item#2", "text", "a & b <c> \"q\" A"},
        {"first.latin", "value", "caf\xC3\xA9"},
        {"first.wide", "value", "\xCE\xA9 \xE2\x86\x92 ok"},
        {"second.deep.deeper.deepest", "level", "3"},
    };
    for (const Case& c : cases) {
        CObject* object = root->findObject(c.path);
        ASSERT_NE(object, nullptr) << c.path;
        EXPECT_EQ(utf8(object->getStringAttr(c.attribute)), c.text) << c.path << " " << c.attribute;
    }
    EXPECT_TRUE(root->findObject("first.wide")->getStringAttr("value").isWide());
    EXPECT_EQ(utf8(root->getStringAttr("root-attr")), "on the root");
    EXPECT_EQ(root->getChildCount(), 4);
    EXPECT_NE(root->findTemplate("widget"), nullptr);
    EXPECT_NE(root->findObject("second")->findTemplate("local"), nullptr);
}

// tools/defc refuses definitions nested deeper than the loader reads, with
// the limit written into it; the two must move together.
TEST(DefinitionCompilerLimits, CompilerAndLoaderAgreeOnTheNestingLimit)
{
    EXPECT_EQ(CObject::kMaxDefinitionDepth, 256);
}

// The product's shared tree, compiled from Product/SharedData.xml.
TEST_F(DefinitionCompilerTest, ProductSharedDataLoadsAsWritten)
{
    ASSERT_NO_FATAL_FAILURE(load("SharedData.xml"));
    XmlElement xml;
    ASSERT_NO_FATAL_FAILURE(readSource("SharedData.source.xml", xml));
    EXPECT_TRUE(xml.attributes.empty()) << "the shared root takes no attributes";
    // Classes may add attributes of their own: only the written ones count.
    expectSameTree(root, xml, 4, false, Expectation{false}, "shared");

    // What the plug-in wrapper reads from "shared::project", with the limits
    // it enforces.
    CObject* project = root->findObject("shared::project");
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(utf8(project->getStringAttr("app-name")), "Tidewell");
    EXPECT_EQ(utf8(project->getStringAttr("app-vendor")), "Quorvane");
    EXPECT_EQ(utf8(project->getStringAttr("app-name-concat")), "Tidewell");
    EXPECT_EQ(project->getStringAttr("plugin-code").getLength(), 4);
    EXPECT_EQ(utf8(project->getStringAttr("plugin-category-vst")), "kPlugCategEffect");
    const int channels = project->getIntAttr("plugin-intchannel-count", 0);
    EXPECT_TRUE(channels >= 1 && channels <= 32) << channels;
    const int groups = project->getIntAttr("plugin-group-count", 0);
    EXPECT_TRUE(groups >= 1 && groups <= 8) << groups;
    CStringArray version;
    project->getStringAttr("app-version").split(version, '.', true);
    ASSERT_EQ(version.getCount(), 3);
    for (int i = 0; i < version.getCount(); ++i) {
        bool ok = false;
        EXPECT_GE(version.get(i).toInt(-1, &ok), 0);
        EXPECT_TRUE(ok) << utf8(version.get(i));
    }
    EXPECT_FALSE(project->getBoolAttr("use-host-bpm", true));
    EXPECT_FALSE(project->getBoolAttr("use-host-recording", true));
    EXPECT_FALSE(project->getBoolAttr("use-window-resizing", true));
    EXPECT_GT(project->getIntAttr("window-width", 0), 0);
    EXPECT_GT(project->getIntAttr("window-height", 0), 0);

    // An instance's root makes its "plugin" object from the shared template.
    CObject* plugin = root->findTemplate("plugin");
    ASSERT_NE(plugin, nullptr);
    ASSERT_NE(plugin->getData(), nullptr);
    EXPECT_EQ(utf8(plugin->getData()->name), "core:object");

    CObject* instanceRoot = new CObject();
    instanceRoot->initAsRoot();
    CErrorList* err = instanceRoot->init();
    if (!err)
        err = instanceRoot->initAttributes();
    if (!err)
        err = instanceRoot->initChilds();
    CObject* made = nullptr;
    if (!err)
        err = instanceRoot->createChild<CObject>(made, "plugin", "plugin", true, nullptr, nullptr);
    EXPECT_EQ(err, nullptr) << errorText(err);
    if (made) {
        EXPECT_EQ(utf8(made->getTag()), "core:object");
        EXPECT_EQ(utf8(made->getFullName()), "plugin");
        EXPECT_EQ(made->getTemplateObject(), plugin);
    }
    instanceRoot->release();
}

}  // namespace

// The product's editor tree declares the user settings as shared attributes
// under "ui.global-data" (shared store) and "ui.local-data" (this product's).
TEST_F(DefinitionCompilerTest, ProductEditorDeclaresTheSharedSettings)
{
    // Whether the shared-attribute class is registered changes the values
    // the settings read from the stores, but not what the definition declares.
    ASSERT_NO_FATAL_FAILURE(load("UserInterface.xml"));

    struct Case {
        const char* path;
        const char* defaultText;  // "false" is stored as the integer 0
    };
    const Case cases[] = {
        {"ui.global-data.builtin-refresh", "0"},     {"ui.global-data.drag-precision", "0.8"},
        {"ui.global-data.mouse-wheel-precision", "0.5"}, {"ui.global-data.oversampling-level", "1"},
        {"ui.global-data.shift-key-precision", "0.5"},   {"ui.global-data.show-knob-labels", "true"},
        {"ui.global-data.show-virtual-keyboard", "true"}, {"ui.global-data.tablet-mode", "0"},
        {"ui.local-data.ui-scale", "1.0"},
    };
    for (const Case& c : cases) {
        CObject* setting = root->findObject(c.path);
        ASSERT_NE(setting, nullptr) << c.path;
        EXPECT_EQ(utf8(setting->getTag()), "core:shared-attribute") << c.path;
        EXPECT_EQ(utf8(setting->getStringAttr("def-value")), c.defaultText) << c.path;
    }
    EXPECT_NE(root->findObject("ui.global-settings"), nullptr);
}

// Round trips of the definition compiler: a definition written as XML is
// compiled when the build runs and embedded together with its XML text; the
// tests load the compiled form and walk it side by side with the XML.
#include "Core/CObject.h"

#include "Core/CErrorList.h"
#include "Core/CResource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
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
        // "name" comes from addChild; "defc:" attributes steer the compiler
        // and reach no object.
        if (name == "name" || name.rfind("defc:", 0) == 0)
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

// The product's editor tree, compiled from Product/UserInterface.xml: every
// element, name and written attribute arrives.
TEST_F(DefinitionCompilerTest, ProductEditorLoadsAsWritten)
{
    ASSERT_NO_FATAL_FAILURE(load("UserInterface.xml"));
    XmlElement xml;
    ASSERT_NO_FATAL_FAILURE(readSource("UserInterface.source.xml", xml));
    const int compared = expectSameTree(root, xml, 4, false, Expectation{false}, "editor");
    EXPECT_EQ(compared, countElements(xml));
}

namespace {

// The attributes every view of the editor states, whatever its class: the
// placement (all but "is-visible"), what the view, state and control-event
// bases read at init, and the look. A missing one is placed or drawn with a
// default nobody chose, and logs at every open.
const char* const kViewAttributes[] = {
    "alignment-h", "alignment-v", "compact-width", "compact-height", "draw-opacity", "hint",
    "inline-alignment-h", "inline-alignment-v", "inner-border", "is-disabled", "is-hidden",
    "is-inline-vertical", "is-new-inline-row", "min-ratio-x", "min-ratio-y", "min-width", "min-height",
    "offset-x", "offset-y", "opacity", "outer-border", "placement", "ratio-x", "ratio-y", "scroller-width",
    "scroller-height", "spread", "width", "height",
    "is-debug", "is-root-view", "is-decorative", "is-scrollable", "unclip-level", "is-dynamic",
    "is-force-non-dynamic", "z-index", "z-index-static-childs", "z-index-dynamic-childs",
    "color-state", "image-set-range", "is-click-through", "is-focusable", "is-intercepting",
    "is-intercepting-allow-childs", "is-debug-invert-area", "is-auto-ratio", "redirect-get-view-at",
    "shared-color", "color-slots", "color", "image-set", "brush-set", "is-gradient-animated",
};
// What a window's root view adds; the window reads them from it.
const char* const kRootViewAttributes[] = {
    "palette", "unique-name", "window-x", "window-y", "constrain-y", "auto-click-timeout",
    "window-status-path", "window-alignment", "is-window-alignment-auto", "is-window-draggable",
    "is-helper-window", "is-popup-window", "opener",
};
const char* const kFrameAttributes[] = {"has-borders", "is-fixed-frame"};

bool isViewTag(const std::string& tag)
{
    return tag == "ui:view" || tag == "ui:frame" || tag == "ui:window-drag" || tag == "ui:textview";
}

// Views that hold child views of their own.
bool isViewParentTag(const std::string& tag)
{
    return isViewTag(tag) || tag == "ui:button-base" || tag == "ui:button-ab" || tag == "ui:knob" ||
           tag == "ui:textview";
}

bool isFrameTag(const std::string& tag)
{
    return tag == "ui:frame" || tag == "ui:window-drag";
}

// A size as the size handlers read it: a keyword, a percentage or a number.
bool isSize(const std::string& text)
{
    if (text == "full" || text == "balanced" || text == "compact")
        return true;
    std::string number = text;
    if (!number.empty() && number.back() == '%')
        number.pop_back();
    if (number.empty())
        return false;
    size_t used = 0;
    try {
        std::stod(number, &used);
    } catch (...) {
        return false;
    }
    return used == number.size();
}

const XmlElement* findElement(const XmlElement& e, const std::string& path, const std::string& at = "")
{
    const std::string here = e.name().empty() ? at : (at.empty() ? e.name() : at + "." + e.name());
    if (here == path)
        return &e;
    for (const XmlElement& child : e.children)
        if (const XmlElement* found = findElement(child, path, here))
            return found;
    return nullptr;
}

std::string xmlAttribute(const XmlElement& e, const std::string& name)
{
    for (const auto& a : e.attributes)
        if (a.first == name)
            return a.second;
    return "<missing>";
}

}  // namespace

// The editor's tree as the windows and views will open it: the shared tree
// is the shared root, as in the plug-in, and the editor's tree a root of its
// own.
class ProductEditorTest : public DefinitionCompilerTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(load("SharedData.xml"));
        editor = new CObject();
        editor->initAsRoot();
        CErrorList* err = editor->loadFromResource("UserInterface.xml", true);
        ASSERT_EQ(err, nullptr) << errorText(err);
        ASSERT_NO_FATAL_FAILURE(readSource("UserInterface.source.xml", xml));
    }
    void TearDown() override
    {
        if (editor)
            editor->release();
        DefinitionCompilerTest::TearDown();
    }

    CObject* editor = nullptr;
    XmlElement xml;
};

// The objects the code looks up by name, with their element types, and the
// order the object model builds them in: whatever an object finds in its
// init must come before it.
TEST_F(ProductEditorTest, NamedObjectsExistInBuildOrder)
{
    struct Case {
        const char* path;
        const char* tag;
    };
    const Case cases[] = {
        {"ui", "ui:ui-event-bridge"},
        {"ui.global-settings", "core:global-settings"},
        {"ui.window-shared-data", "ui:window-shared-data"},
        {"ui.color-swatch", "ui:color-swatch"},
        {"ui.color-swatch-spectrum", "ui:color-swatch"},
        {"ui.interface-client-connector", "audio:interface-client-connector-vst"},
        {"ui.interface-client", "audio:interface-client"},
        {"ui.main-window", "ui:window-drag"},
        {"ui.main-window.window-renderer", "ui:window-renderer"},
        {"ui.main-window.window-renderer.render-timer", "core:timer"},
        {"ui.main-window.window-renderer.auto-click-timer", "core:timer"},
        {"ui.main-window.window-renderer.cursor-timer", "core:timer"},
        {"ui.main-window.footer.window-status", "ui:textview"},
        {"ui.main-window.footer.offline-holder.frame", "ui:frame"},
    };
    for (const Case& c : cases) {
        CObject* object = editor->findObject(c.path);
        ASSERT_NE(object, nullptr) << c.path;
        EXPECT_EQ(utf8(object->getTag()), c.tag) << c.path;
    }

    CObject* ui = editor->findObject("ui");
    auto position = [ui](const char* name) {
        for (int i = 0; i < ui->getChildCount(); ++i)
            if (utf8(ui->getChild(i)->getFullName()) == std::string("ui.") + name)
                return i;
        return -1;
    };
    const std::pair<const char*, const char*> before[] = {
        {"global-data", "global-settings"},          {"local-data", "window-shared-data"},
        {"global-settings", "main-window"},          {"window-shared-data", "main-window"},
        {"color-swatch", "main-window"},             {"color-swatch-spectrum", "main-window"},
        {"interface-client-connector", "interface-client"}, {"interface-client", "main-window"},
    };
    for (const auto& [first, second] : before) {
        EXPECT_GE(position(first), 0) << first;
        EXPECT_LT(position(first), position(second)) << first << " must come before " << second;
    }
    // The window renderer is the root view's first child: the root view's
    // children may look for "window" on it while they are built.
    EXPECT_EQ(utf8(editor->findObject("ui.main-window")->getChild(0)->getFullName()), "ui.main-window.window-renderer");
}

// The attributes the window object and the shared data read, with the
// values the main window inside a host needs.
TEST_F(ProductEditorTest, MainWindowSettings)
{
    CObject* project = root->findObject("project");
    ASSERT_NE(project, nullptr);
    struct Case {
        const char* path;
        const char* attribute;
        const char* text;  // after expansion; "false" reads back as the integer 0
    };
    const std::string width = utf8(project->getStringAttr("window-width"));
    const std::string height = utf8(project->getStringAttr("window-height"));
    const Case cases[] = {
        {"ui.main-window", "is-root-view", "true"},
        {"ui.main-window", "width", width.c_str()},
        {"ui.main-window", "height", height.c_str()},
        {"ui.main-window", "unique-name", "app-main-window"},
        {"ui.main-window", "window-x", "0"},
        {"ui.main-window", "window-y", "0"},
        {"ui.main-window", "constrain-y", "-1"},
        {"ui.main-window", "auto-click-timeout", "-1"},
        {"ui.main-window", "window-alignment", "bottom"},
        {"ui.main-window", "is-window-alignment-auto", "0"},
        {"ui.main-window", "is-window-draggable", "0"},
        {"ui.main-window", "is-popup-window", "0"},
        {"ui.main-window", "is-helper-window", "0"},
        {"ui.main-window", "has-borders", "0"},
        {"ui.main-window.window-renderer", "is-main-window", "true"},
        {"ui.main-window.window-renderer", "is-plugin-vst", "true"},
        {"ui.main-window.window-renderer", "is-taskbar", "0"},
        {"ui.main-window.window-renderer", "title", "Tidewell"},
        {"ui.main-window.window-renderer", "fps", "40"},
        {"ui.main-window.window-renderer.render-timer", "fps", "40"},
        {"ui.main-window.window-renderer.auto-click-timer", "fps", "30"},
        {"ui.main-window.window-renderer.cursor-timer", "fps", "3"},
    };
    for (const Case& c : cases) {
        CObject* object = editor->findObject(c.path);
        ASSERT_NE(object, nullptr) << c.path;
        EXPECT_EQ(utf8(object->getStringAttr(c.attribute)), c.text) << c.path << " " << c.attribute;
    }
    EXPECT_EQ(width, "440");
    EXPECT_EQ(height, "320");
    // A timer's "interval" runs after its "fps" and would replace the rate.
    for (const char* timer : {"render-timer", "auto-click-timer", "cursor-timer"}) {
        CObject* object = editor->findObject(CString("ui.main-window.window-renderer.") + timer);
        ASSERT_NE(object, nullptr) << timer;
        EXPECT_EQ(object->findAttribute("interval"), nullptr) << timer;
    }
    // The status hint goes to the object the root view's path names.
    CObject* mainWindow = editor->findObject("ui.main-window");
    EXPECT_EQ(mainWindow->findObject(CString(".") + mainWindow->getStringAttr("window-status-path")),
              editor->findObject("ui.main-window.footer.window-status"));
}

// The root view's palette and the hint switch follow the user's settings.
TEST_F(ProductEditorTest, PaletteAndHintsFollowTheSettings)
{
    const XmlElement* mainWindow = findElement(xml, "ui.main-window");
    ASSERT_NE(mainWindow, nullptr);
    EXPECT_EQ(xmlAttribute(*mainWindow, "palette"), "{*/ui.local-data.ui-color-scheme palette-name}");

    CObject* scheme = editor->findObject("ui.local-data.ui-color-scheme");
    CObject* hints = editor->findObject("ui.local-data.ui-show-hints");
    ASSERT_NE(scheme, nullptr);
    ASSERT_NE(hints, nullptr);
    // The setting's default names a palette of the shared tree.
    EXPECT_NE(root->findObject(CString("pal.") + scheme->getStringAttr("def-value")), nullptr);

    for (const char* palette : {"Blue", "Default"}) {
        CErrorList* err = scheme->setAttribute("palette-name", palette, true);
        EXPECT_EQ(err, nullptr) << errorText(err);
        EXPECT_EQ(utf8(editor->findObject("ui.main-window")->getStringAttr("palette")), palette);
    }
    for (bool shown : {false, true}) {
        CErrorList* err = hints->setAttribute("show-hints", shown ? "true" : "false", true);
        EXPECT_EQ(err, nullptr) << errorText(err);
        EXPECT_EQ(editor->findObject("ui.window-shared-data")->getBoolAttr("is-show-hints", !shown), shown);
    }
}

// The two colour swatches, number by number.
TEST_F(ProductEditorTest, ColourSwatches)
{
    struct Case {
        const char* swatch;
        std::vector<const char*> colours;  // by index
    };
    const Case cases[] = {
        {"ui.color-swatch", {"Custom1", "Custom2", "Custom3", "Custom4", "Custom5"}},
        {"ui.color-swatch-spectrum",
         {"Custom7", "SpectrumGroup", "Custom5", "Custom3", "Custom12", "Custom13", "Custom10", "Custom11", "Custom1",
          "Custom2"}},
    };
    for (const Case& c : cases) {
        CObject* swatch = editor->findObject(c.swatch);
        ASSERT_NE(swatch, nullptr) << c.swatch;
        std::map<int, std::string> byIndex;
        for (int i = 0; i < swatch->getChildCount(); ++i) {
            CObject* entry = swatch->getChild(i);
            EXPECT_TRUE(entry->getBoolAttr("is-color", false)) << c.swatch << " " << i;
            byIndex[entry->getIntAttr("index", -1)] = utf8(entry->getStringAttr("color"));
        }
        ASSERT_EQ(byIndex.size(), c.colours.size()) << c.swatch;
        for (size_t i = 0; i < c.colours.size(); ++i)
            EXPECT_EQ(byIndex[int(i)], c.colours[i]) << c.swatch << " " << i;
    }
}

// Every view states every attribute its classes read, with values the
// handlers accept, and names only shared objects that exist.
TEST_F(ProductEditorTest, EveryViewStatesItsAttributes)
{
    const std::set<std::string> placements = {"inline", "full", "top", "bottom", "left", "right", "overlay",
                                              "window-overlay", "match", "scroller-h", "scroller-v", "scroller-p"};
    const std::set<std::string> horizontal = {"left", "center", "right"};
    const std::set<std::string> vertical = {"top", "center", "bottom"};
    int views = 0;
    int roots = 0;
    std::function<void(const XmlElement&, const std::string&)> walk = [&](const XmlElement& e, const std::string& at) {
        if (e.tag == "template")  // run-time templates are copied from, never shown
            return;
        const std::string path = e.name().empty() ? at : (at.empty() ? e.name() : at + "." + e.name());
        if (isViewTag(e.tag)) {
            ++views;
            CObject* object = editor->findObject(fromUtf8(path));
            ASSERT_NE(object, nullptr) << path;
            std::vector<const char*> wanted(std::begin(kViewAttributes), std::end(kViewAttributes));
            const bool isRoot = object->getBoolAttr("is-root-view", false);
            roots += isRoot;
            if (isRoot)
                wanted.insert(wanted.end(), std::begin(kRootViewAttributes), std::end(kRootViewAttributes));
            if (isFrameTag(e.tag))
                wanted.insert(wanted.end(), std::begin(kFrameAttributes), std::end(kFrameAttributes));
            for (const char* name : wanted)
                EXPECT_NE(object->findAttribute(name), nullptr) << path << " lacks " << name;
            EXPECT_EQ(object->findAttribute("is-visible"), nullptr) << path << ": \"is-visible\" is off when given";

            EXPECT_EQ(placements.count(utf8(object->getStringAttr("placement"))), 1u) << path;
            EXPECT_TRUE(isSize(utf8(object->getStringAttr("width")))) << path;
            EXPECT_TRUE(isSize(utf8(object->getStringAttr("height")))) << path;
            EXPECT_EQ(horizontal.count(utf8(object->getStringAttr("alignment-h"))), 1u) << path;
            EXPECT_EQ(horizontal.count(utf8(object->getStringAttr("inline-alignment-h"))), 1u) << path;
            EXPECT_EQ(vertical.count(utf8(object->getStringAttr("alignment-v"))), 1u) << path;
            EXPECT_EQ(vertical.count(utf8(object->getStringAttr("inline-alignment-v"))), 1u) << path;
            const CString imageSet = object->getStringAttr("image-set");
            if (!imageSet.isEmpty()) {
                CObject* set = object->findObject(imageSet);
                ASSERT_NE(set, nullptr) << path << " " << utf8(imageSet);
                EXPECT_EQ(utf8(set->getTag()), "imageset") << path;
            }
            // A view sits in a view, or is the root of a window.
            const bool inView = isViewParentTag(utf8(object->getParent()->getTag()));
            EXPECT_NE(inView, isRoot) << path;
        }
        for (const XmlElement& child : e.children)
            walk(child, path);
    };
    walk(xml, "");
    EXPECT_EQ(roots, 1);
    EXPECT_GT(views, 30);
}

// The knob cells of the delay panel: one per digit element of each delay,
// the most significant on the left, each a knob of the knob's size over the
// caption of its place.
TEST_F(ProductEditorTest, DelayKnobCells)
{
    const struct {
        const char* row;
        const char* cell;
        const char* places[4];  // by digit element
    } rows[] = {
        {"audio-delay.knobs", "adelay", {"0.01", "0.1", "1 ms", "10 ms"}},
        {"sample-delay.knobs", "sdelay", {"1", "10", "100", "1000"}},
    };
    for (const auto& r : rows) {
        const std::string knobs = std::string("ui.main-window.body.delay.") + r.row;
        CObject* row = editor->findObject(fromUtf8(knobs));
        ASSERT_NE(row, nullptr) << knobs;
        ASSERT_EQ(row->getChildCount(), 4) << knobs;
        for (int column = 0; column < 4; ++column) {
            const int element = 3 - column;
            const std::string name = r.cell + std::to_string(element);
            CObject* cell = row->getChild(column);
            EXPECT_EQ(utf8(cell->getStringAttr("name")), name) << knobs << " column " << column;
            EXPECT_EQ(utf8(cell->getStringAttr("width")), "70") << name;
            EXPECT_EQ(utf8(cell->getStringAttr("placement")), "inline") << name;
            CObject* knob = cell->findObject(CString(".knob-base"));
            ASSERT_NE(knob, nullptr) << name;
            EXPECT_EQ(utf8(knob->getStringAttr("element")), std::to_string(element)) << name;
            EXPECT_EQ(utf8(knob->getStringAttr("width")), "70") << name;
            EXPECT_EQ(utf8(knob->getStringAttr("height")), "74") << name;
            CObject* place = cell->findObject(CString(".place"));
            ASSERT_NE(place, nullptr) << name;
            EXPECT_EQ(utf8(place->getStringAttr("title")), r.places[element]) << name;
        }
    }
}

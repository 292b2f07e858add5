/*
 * Builds the per-tag attribute lists from an XML table and applies them in both directions:
 * filling in what an element leaves out, and dropping what filling in would restore. Loading walks
 * the entries depth first and hands each merged list down to the entries nested inside. A table
 * that was never loaded has no entries, so lists pass through unchanged. Shrinking tests every
 * removal by calling expand, so changing where expand inserts a default also changes what shrink
 * may drop.
 */
#include "DefaultTable.h"

#include <algorithm>

namespace defc {

namespace {

// The four-iterator form also reports lists of different length as unequal. The text as written is
// not compared, only name and decoded value.
bool same(const std::vector<Attribute>& a, const std::vector<Attribute>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Attribute& x, const Attribute& y) { return x.sameAs(y); });
}

std::vector<Attribute>::const_iterator findName(const std::vector<Attribute>& list, const std::string& name)
{
    return std::find_if(list.begin(), list.end(), [&](const Attribute& a) { return a.name == name; });
}

}  // namespace

void DefaultTable::load(const std::string& path)
{
    Source source(path);
    source.load();
    for (pugi::xml_node child : source.root().children()) {
        if (child.type() == pugi::node_element)
            loadEntry(source, child, {});
        else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            source.fail(child, "text in the defaults table");
    }
}

// Example: an outer list a=1, b=2 and a nested entry stating b=3, c=4 give a=1, b=3, c=4.
void DefaultTable::loadEntry(const Source& source, const pugi::xml_node& node, const std::vector<Attribute>& outer)
{
    const Element e = Element::read(source, node);
    if (e.tag == "template")
        source.fail(node, "a template takes no defaults");
    if (!e.nameText.empty())
        source.fail(node, "'name' has no default: it names one object");
    if (e.whole)
        source.fail(node, std::string("'") + kWholeMarker + "' belongs in a definition, not in its defaults");
    std::vector<Attribute> list = outer;
    for (const Attribute& a : e.attributes) {
        const auto at = findName(list, a.name);
        if (at == list.end())
            list.push_back(a);
        else
            list[size_t(at - list.begin())] = a;
    }
    // Stored before the children are visited, so an entry nested in one of the same tag is refused
    // too.
    if (!entries_.emplace(e.tag, list).second)
        source.fail(node, "a second entry for <" + e.tag + ">");
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element)
            loadEntry(source, child, list);
        else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            source.fail(child, "text in the defaults table");
    }
}

const std::vector<Attribute>* DefaultTable::find(const std::string& tag) const
{
    const auto found = entries_.find(tag);
    return found == entries_.end() ? nullptr : &found->second;
}

std::vector<Attribute> DefaultTable::expand(const std::string& tag, const std::vector<Attribute>& written) const
{
    const std::vector<Attribute>* defaults = find(tag);
    if (!defaults)
        return written;
    std::vector<Attribute> full = written;
    // Example: defaults a, b, c and written x, b give a, x, b, c: a goes to the front, b is found
    // at 2, so c goes in at 3.
    size_t next = 0;  // where the next missing default goes
    for (const Attribute& d : *defaults) {
        const auto present = findName(full, d.name);
        if (present != full.end()) {
            next = size_t(present - full.begin()) + 1;
        } else {
            full.insert(full.begin() + ptrdiff_t(next), d);
            ++next;
        }
    }
    return full;
}

std::optional<std::vector<Attribute>> DefaultTable::shrink(const std::string& tag,
                                                           const std::vector<Attribute>& full) const
{
    const std::vector<Attribute>* defaults = find(tag);
    if (!defaults)
        return full;
    // Expansion would add the missing default, so no shorter list could reproduce this one.
    for (const Attribute& d : *defaults)
        if (findName(full, d.name) == full.end())
            return std::nullopt;
    // Drop each attribute that equals its default where expansion still puts
    // it back in its place.
    std::vector<Attribute> kept = full;
    // After a removal the next attribute has moved into slot i, so i stays.
    for (size_t i = 0; i < kept.size();) {
        const auto d = findName(*defaults, kept[i].name);
        if (d != defaults->end() && d->sameAs(kept[i])) {
            std::vector<Attribute> trial = kept;
            trial.erase(trial.begin() + ptrdiff_t(i));
            // Order can block a removal: with defaults a=1, b=2 and the full list b=2, a=1,
            // dropping either one expands to a, b, so both stay.
            if (same(expand(tag, trial), full)) {
                kept = std::move(trial);
                continue;
            }
        }
        ++i;
    }
    return kept;
}

}  // namespace defc

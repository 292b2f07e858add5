// palette LAYOUT.xml SCHEME.xml OUT.pal
//
// The layout (shared by every scheme) lists each colour name with the role
// it takes, its state variants and its opacity, and the colour sequences
// with their stops; a scheme gives every role a base colour. Each colour is
// a ramp built by CColor::buildRamp from its role's base colour, so shade
// 255 is the base colour itself (lightness 0) and shade 0 black.
//
// A state variant "NAME_STATE" takes, when STATE contains "Error", the
// entry's "error" role (default "error"); else with "Hilite" its "hilite"
// role (default "accent"); else with "Active" its "active" role, or the own
// role 12 units of L* lighter when none is given; every "Hover" in STATE
// adds 8 units of L*. Opacity: "opacity" for the bare name and states
// without Hover or Active, "hover-opacity" for hover-only states,
// "active-opacity" for states with Active; each defaults to the one before.

#include "GfxTool.h"

#include "Core/CString.h"
#include "UI/Resources/CColor.h"
#include "UI/Resources/CPalette.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

namespace zem {
namespace gfxc {

namespace {

// A base colour of the scheme, with the curve and lightness that are handed to buildRamp along
// with it.
struct Role {
    int rgb[3] = {0, 0, 0};
    double curve = 0.5;
    double lightness = 0.0;
};

constexpr double kHoverLighten = 8.0;
constexpr double kActiveLighten = 12.0;

// Counts occurrences that do not overlap. The part must not be empty, or the search would never
// advance.
int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// Reads all roles of the scheme on construction; build() then walks the layout and resolves each
// role name through role(). Both sources are held by reference and must outlive the builder.
class PaletteBuilder {
public:
    PaletteBuilder(const Source& layout, const Source& scheme) : layout(layout), scheme(scheme)
    {
        pugi::xml_node root = scheme.root("palette-scheme");
        for (pugi::xml_node node : root.children("role")) {
            Role role;
            if (!parseRgb(scheme.attr(node, "rgb"), role.rgb))
                scheme.fail(node, "\"rgb\" must be #rrggbb");
            role.curve = scheme.number(node, "curve", 0.5);
            role.lightness = scheme.number(node, "lightness", 0.0);
            // emplace leaves an existing entry alone and reports false, which is how a repeated
            // name is noticed.
            if (!roles.emplace(scheme.attr(node, "name"), role).second)
                scheme.fail(node, "role \"" + scheme.attr(node, "name") + "\" given twice");
        }
    }

    void build(CPalette& palette)
    {
        pugi::xml_node root = layout.root("palette-layout");
        for (pugi::xml_node node : root.children("color"))
            addColorEntry(palette, node);
        for (pugi::xml_node node : root.children("sequence"))
            addSequence(palette, node);
        // This has to come after both loops, since colours and sequences alike mark the roles they
        // use. A role nobody asked for is an error, so a misspelt name in the scheme does not pass
        // unnoticed.
        for (const auto& role : roles) {
            if (!used.count(role.first))
                throw ToolError(scheme.path + ": role \"" + role.first + "\" is not used by the layout");
        }
    }

private:
    // Every lookup goes through here, because it also records the role as used for the check at
    // the end of build(). The reference stays valid, as the map is not changed after construction.
    const Role& role(const pugi::xml_node& node, const std::string& name)
    {
        auto it = roles.find(name);
        if (it == roles.end())
            layout.fail(node, "role \"" + name + "\" is not in " + scheme.path);
        used.insert(name);
        return it->second;
    }

    void put(CPalette& palette, const pugi::xml_node& node, const std::string& name, const int rgb[3], double curve,
             double opacity, double lightness)
    {
        // An empty slot means a new name. The check also catches clashes between entries, such as
        // a colour named "A_Hover" beside a colour "A" with the state "Hover".
        CColor*& slot = palette.colors.findOrInsert(CString(name.c_str()));
        if (slot)
            layout.fail(node, "colour \"" + name + "\" given twice");
        slot = new CColor();
        slot->buildRamp(rgb[0], rgb[1], rgb[2], curve, opacity, lightness);
    }

    void addColorEntry(CPalette& palette, const pugi::xml_node& node)
    {
        const std::string base = layout.attr(node, "name");
        // An entry with its own "rgb" needs no "role", yet its error, hilite and active states can
        // still take their colour from a role.
        const bool fixed = bool(node.attribute("rgb"));
        int fixedRgb[3] = {0, 0, 0};
        if (fixed && !parseRgb(layout.attr(node, "rgb"), fixedRgb))
            layout.fail(node, "\"rgb\" must be #rrggbb");
        const double lighten = layout.number(node, "lighten", 0.0);
        const double opacity = layout.number(node, "opacity", 1.0);
        const double hoverOpacity = layout.number(node, "hover-opacity", opacity);
        // Each opacity falls back to the one before: with "opacity" 0.5 and "hover-opacity" 0.7
        // alone, active states get 0.7.
        const double activeOpacity = layout.number(node, "active-opacity", hoverOpacity);

        // The empty state stands for the bare name and is always present; the listed states,
        // separated by white space, follow it.
        std::vector<std::string> states{""};
        std::istringstream list(node.attribute("states").value());
        for (std::string s; list >> s;)
            states.push_back(s);
        for (const std::string& state : states) {
            // The words are searched within the state, so one state can combine several. For the
            // role, Error wins over Hilite and Hilite over Active.
            const bool error = state.find("Error") != std::string::npos;
            const bool hilite = state.find("Hilite") != std::string::npos;
            const bool active = state.find("Active") != std::string::npos;
            std::string roleName = fixed ? std::string() : layout.attr(node, "role");
            // Hover lightens whichever role is chosen below. "ActiveHover" without an "active"
            // role ends 12 + 8 = 20 units lighter, on top of the entry's "lighten".
            double shift = lighten + kHoverLighten * countOf(state, "Hover");
            if (error) {
                roleName = node.attribute("error") ? layout.attr(node, "error") : "error";
            } else if (hilite) {
                roleName = node.attribute("hilite") ? layout.attr(node, "hilite") : "accent";
            } else if (active) {
                if (node.attribute("active"))
                    roleName = layout.attr(node, "active");
                else
                    shift += kActiveLighten;
            }
            // Opacity is chosen apart from the role: "ErrorActive" has the error role's colour but
            // the active opacity.
            const double alpha = active ? activeOpacity : state.find("Hover") != std::string::npos ? hoverOpacity
                                                                                                    : opacity;
            const std::string name = state.empty() ? base : base + "_" + state;
            // The name is still empty only for a fixed colour whose state chose no role.
            if (roleName.empty()) {
                put(palette, node, name, fixedRgb, 0.5, alpha, shift);
            } else {
                const Role& r = role(node, roleName);
                put(palette, node, name, r.rgb, r.curve, alpha, r.lightness + shift);
            }
        }
    }

    // Steps interpolated between the stops' base colours in L*a*b*.
    void addSequence(CPalette& palette, const pugi::xml_node& node)
    {
        const std::string name = layout.attr(node, "name");
        const int steps = layout.integer(node, "steps");
        const double lighten = layout.number(node, "lighten", 0.0);
        if (steps < 1)
            layout.fail(node, "a sequence needs a step at least");
        struct Stop {
            double at;
            double lab[3];
            double curve;
            double lightness;
        };
        std::vector<Stop> stops;
        for (pugi::xml_node s : node.children("stop")) {
            const Role& r = role(s, layout.attr(s, "role"));
            Stop stop{layout.number(s, "at"), {}, r.curve, r.lightness};
            const double rgb[3] = {double(r.rgb[0]), double(r.rgb[1]), double(r.rgb[2])};
            CColor::rgbToLab(rgb, stop.lab);
            // Strictly rising positions keep the distance between neighbouring stops above 0,
            // which the interpolation divides by.
            if (!stops.empty() && stop.at <= stops.back().at)
                layout.fail(s, "stops must rise");
            stops.push_back(stop);
        }
        // One stop cannot be at both 0 and 1, so at least two stops get past this check.
        if (stops.empty() || stops.front().at != 0.0 || stops.back().at != 1.0)
            layout.fail(node, "a sequence's stops run from 0 to 1");
        for (int k = 0; k < steps; ++k) {
            // A single step takes the first stop's colour, and 0 / 0 is avoided.
            const double t = steps == 1 ? 0.0 : double(k) / double(steps - 1);
            size_t i = 0;
            // Finds the segment holding t and stops at the last one. With stops at 0, 0.5 and 1, t
            // 0.75 moves to the second segment, where f is 0.25 / 0.5 = 0.5.
            while (i + 2 < stops.size() && t > stops[i + 1].at)
                ++i;
            const Stop& a = stops[i];
            const Stop& b = stops[std::min(i + 1, stops.size() - 1)];
            const double f = b.at > a.at ? (t - a.at) / (b.at - a.at) : 0.0;
            double lab[3], rgb[3];
            for (int c = 0; c < 3; ++c)
                lab[c] = a.lab[c] + (b.lab[c] - a.lab[c]) * f;
            CColor::labToRgb(lab, rgb);
            int px[3];
            // A mix in L*a*b* can fall outside what RGB can show, so it is clamped before
            // rounding.
            for (int c = 0; c < 3; ++c)
                px[c] = int(std::lround(std::min(255.0, std::max(0.0, rgb[c]))));
            const double curve = a.curve + (b.curve - a.curve) * f;
            const double lightness = a.lightness + (b.lightness - a.lightness) * f + lighten;
            // The "NAME|k" form is a contract: the preview finds the steps by it and leaves such
            // names out of its colour rows.
            put(palette, node, name + "|" + std::to_string(k), px, curve, 1.0, lightness);
        }
        // A count of 0 marks a new name; this works because a stored count is at least 1.
        int32_t& count = palette.sequences.findOrInsert(CString(name.c_str()));
        if (count)
            layout.fail(node, "sequence \"" + name + "\" given twice");
        count = steps;
    }

    const Source& layout;
    const Source& scheme;
    std::map<std::string, Role> roles;
    std::set<std::string> used;
};

}  // namespace

int runPalette(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        throw ToolError("usage: palette LAYOUT.xml SCHEME.xml OUT.pal");
    Source layout, scheme;
    loadSource(layout, args[0]);
    loadSource(scheme, args[1]);
    CPalette palette;
    PaletteBuilder(layout, scheme).build(palette);
    // Checked after the build, when all names exist, and before writing, so a palette lacking one
    // of them produces no file.
    for (const char* required : {"Default", "Disabled", "DisabledText"}) {
        if (!palette.colors.find(CString(required)))
            throw ToolError(layout.path + ": the colour \"" + required + "\" is required");
    }
    writeDataSet(palette, args[2]);
    return 0;
}

}  // namespace gfxc
}  // namespace zem

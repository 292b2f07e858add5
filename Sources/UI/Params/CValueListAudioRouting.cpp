// The routing labels of CValueListAudio: per internal channel the inputs
// routed to it, its mid/side role, its side-chain source and its group.

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/CMath.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueListAudio.h"

#include <cmath>

namespace zem {

namespace {

using IndexList = CArray<int32_t, 8>;

// NaN and infinity become -1, which callers treat as no channel, pair or source; after the -1 some
// of them apply it is still negative.
int roundIndex(double v)
{
    return std::isfinite(v) ? roundToInt(v) : -1;
}

// A role that is not filed leaves param null and reads as zero elements, 0.0 and an empty text, so
// loops over it do not run. The readers do not look at active: code that needs an active role has
// to test it itself.
struct RoleReader {
    CUIParam* param = nullptr;
    bool active = false;
    int count() const { return param ? param->getElementCount(-1) : 0; }
    double value(int k) const { return param ? param->getValue(k, -1).values[0] : 0.0; }
    CString text(int k) const
    {
        CString out;
        if (param)
            param->getValueText(k, out, -1, -1);
        return out;
    }
};

CString joinNames(const IndexList* inputs, const CStringArray& names)
{
    CString out;
    if (!inputs)
        return out;
    for (int i = 0; i < inputs->getCount(); ++i) {
        if (i > 0)
            out.appendText("+");
        out.append(names.get((*inputs)[i]));
    }
    return out;
}

}  // namespace

// Works in stages: maps from channel to inputs, pair role and side-chain source are built first,
// then one pass over the channels of the grouping parameter makes the entries. Entries are
// appended to out, which is not cleared here. Only mute, pairs and side-chain are ignored when
// inactive; the other roles are read whenever they are filed.
CErrorList* CValueListAudio::buildRoutingLabels(CStringArray& out)
{
    auto reader = [this](int role) {
        RoleReader r;
        auto entry = uiParams.find(role);
        if (entry) {
            r.param = entry.value().param;
            r.active = entry.value().active;
        }
        return r;
    };
    const RoleReader mute = reader(kChannelMute), inNames = reader(kInChannelNames), routing = reader(kInRouting),
                     pairs = reader(kMsPairs), sidechain = reader(kSidechain), grouping = reader(kGrouping),
                     groupNames = reader(kGroupNames);

    CMap<int32_t, int32_t> muted;
    if (mute.param && mute.active)
        for (int k = 0; k < mute.count(); ++k)
            if (mute.value(k) >= 0.5)
                muted.findOrInsert(k) = 1;

    // An unnamed input gets "?" because an empty label later means a channel without inputs, and
    // such a channel is dropped.
    CStringArray names;
    const int inputCount = interfaceClient ? interfaceClient->inputChannelCount : 0;
    for (int i = 0; i < inputCount; ++i) {
        const CString text = inNames.text(i);
        names.append(text.isEmpty() ? CString("?") : text);
    }

    CMap<int32_t, IndexList> channelInputs;
    // joinNames looks up names by the input indexes collected here, so routing elements beyond the
    // known inputs are cut off. Without an interface client there are no names, and no channel
    // counts as used.
    int c = routing.count();
    if (c > names.getCount())
        c = names.getCount();
    for (int i = 0; i < c; ++i) {
        // Routing values count channels from 1: 3 files the input under channel 2, while 0 gives
        // -1 and leaves the input out.
        const int ch = roundIndex(routing.value(i)) - 1;
        if (ch >= 0)
            channelInputs.findOrInsert(ch).append(i);
    }

    CMap<int32_t, IndexList> pairMembers;
    if (pairs.param && pairs.active)
        for (int k = 0; k < pairs.count(); ++k) {
            const int p = roundIndex(pairs.value(k)) - 1;
            // Channels without inputs do not count as members. Since k rises, the lower channel of
            // a pair comes first in its list.
            if (p >= 0 && channelInputs.find(k))
                pairMembers.findOrInsert(p).append(k);
        }
    CMap<int32_t, int32_t> pairRole;
    for (auto& pair : pairMembers) {
        const IndexList& members = pair.value();
        // A pair with one member, or more than two, gets no role; its channels are labelled like
        // unpaired ones.
        if (members.getCount() != 2)
            continue;
        // One number holds both pair and side: for pair 2 the first member gets 2 and the second
        // 1002. The label code takes the pair back with % 1000 and the side with < 1000, so pair
        // numbers must stay below 1000.
        pairRole.findOrInsert(members[0]) = pair.key();
        pairRole.findOrInsert(members[1]) = pair.key() + 1000;
    }

    CMap<int32_t, int32_t> sidechainSource;
    if (sidechain.param && sidechain.active)
        for (int k = 0; k < sidechain.count(); ++k) {
            const int s = roundIndex(sidechain.value(k));
            // The source is used as a channel index as it stands, without the -1 applied to
            // routing and pairs. A channel naming itself, or a negative value, has no source.
            if (s >= 0 && s != k && channelInputs.find(k))
                sidechainSource.findOrInsert(k) = s;
        }

    const int n = grouping.count();
    auto groupOf = [&grouping](int k) { return roundIndex(grouping.value(k)); };

    if (routingLabelMode == kActiveGroupPerChannel) {
        // This mode keeps positions: entry k belongs to channel k, and -1 stands for a channel
        // that is muted, unused or outside the shown groups. The other modes leave such channels
        // out.
        for (int k = 0; k < n; ++k) {
            int value = groupOf(k);
            if (muted.find(k) || (value != currentGroup && !showAllGroups) || !channelInputs.find(k))
                value = -1;
            out.append(CString::fromInt(value));
        }
        return nullptr;
    }

    const bool groupModes = routingLabelMode == kActiveGroups || routingLabelMode == kActiveGroupsWithChannels;
    CMap<int32_t, int32_t> groupUse;
    for (int k = 0; k < n; ++k) {
        if (muted.find(k))
            continue;
        const int g = groupOf(k);
        // Registers the group before its channels are known to have inputs. kActiveGroups
        // therefore lists a group with any unmuted channel, while kActiveGroupsWithChannels later
        // drops those still at 0.
        if (groupModes)
            groupUse.findOrInsert(g);
        else if (g != currentGroup && !showAllGroups)
            continue;
        CString label;
        bool several = false;
        auto role = pairRole.find(k);
        auto inputs = channelInputs.find(k);
        if (role) {
            // The lookup cannot miss, since roles are made only from the keys of pairMembers. Both
            // channels of a pair show the same two names, as in "m(L & R)" and "s(L & R)".
            const IndexList& members = pairMembers.find(role.value() % 1000).value();
            label = role.value() < 1000 ? CString("m(") : CString("s(");
            auto a = channelInputs.find(members[0]);
            auto b = channelInputs.find(members[1]);
            label.append(joinNames(a ? &a.value() : nullptr, names));
            label.appendText(" & ");
            label.append(joinNames(b ? &b.value() : nullptr, names));
            label.appendText(")");
        } else if (inputs) {
            label = joinNames(&inputs.value(), names);
            several = inputs.value().getCount() > 1;
        }
        if (label.isEmpty())
            continue;
        if (routingLabelMode == kFull) {
            CString entry;
            // Only a plain label of several inputs needs brackets; a pair's label already has its
            // own.
            if (several) {
                entry.appendText("(");
                entry.append(label);
                entry.appendText(")");
            } else {
                entry = label;
            }
            // With inputs L and R on channel 1 and K on its source channel, the entry becomes
            // "(L+R):sc(K)[SUP]B[/SUP]". A source without inputs adds nothing.
            auto source = sidechainSource.find(k);
            if (source) {
                auto sourceInputs = channelInputs.find(source.value());
                if (sourceInputs && sourceInputs.value().getCount() > 0) {
                    entry.appendText(":sc(");
                    entry.append(joinNames(&sourceInputs.value(), names));
                    entry.appendText(")");
                }
            }
            entry.appendText("[SUP]");
            entry.appendChar(char('A' + k));
            entry.appendText("[/SUP]");
            out.append(entry);
        } else if (routingLabelMode == kActiveChannels) {
            CString letter;
            letter.appendChar(char('A' + k));
            out.append(letter);
        } else if (routingLabelMode == kActiveGroupsWithChannels) {
            ++groupUse.findOrInsert(g);
        }
    }
    if (!groupModes)
        return nullptr;

    if (getBoolAttr("routing-label-disable-current", false) && !groupSelector)
        if (CErrorList* err = bindGroupSelector())
            return ZEM_ERROR(err, getFullName());
    for (auto& use : groupUse) {
        if (routingLabelMode == kActiveGroupsWithChannels && use.value() == 0)
            continue;
        // Groups count from 0 but are shown from 1: group 0 named "Lead" gives "Lead;1". The
        // current group's entry is marked last, so the mark covers the whole text.
        const int g = use.key();
        CString entry = groupNames.text(g);
        if (entry.isEmpty())
            entry = "?";
        entry.appendText(";");
        entry.append(CString::fromInt(g + 1));
        if (g == currentGroup)
            entry = CValueList::notAvailableText(entry, false);
        out.append(entry);
    }
    return nullptr;
}

}  // namespace zem

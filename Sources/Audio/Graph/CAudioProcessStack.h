#pragma once
// The process of an "is-stacked" definition: repeats the definition's own
// process per channel group at its main input (one record for all groups
// with "is-whole"), per channel within a group (one member for the group
// with "is-grouped" or "is-whole"), and in series (stages; one without a
// stack parameter). Its input blocks are handed to the stage-0 members by
// reference; the last stage's members stand for its output.
//
// Threads: the thread that drives the top process; members are created and
// deleted inside its cycle when its inputs change. No lock.

#include "Audio/Graph/CAudioProcessBase.h"

namespace zem {

class CAudioParamStorage;

struct CAudioStackPortMap {
    int32_t port;
    uint8_t seen;
    int32_t channels[32];
    int32_t count;
};

struct CAudioStackMember {
    static void* operator new(size_t size);
    static void operator delete(void* p);
    ~CAudioStackMember();
    CArray<CAudioFeedView*, 8> feeds;  // one per port map; null for none
    uint32_t preparedPorts = 0;
    CAudioProcessBase* process = nullptr;  // owned
};

struct CAudioStackStage {
    static void* operator new(size_t size);
    static void operator delete(void* p);
    ~CAudioStackStage();
    CArray<CAudioStackMember*, 8> members;  // owned
};

struct CAudioStackGroup {
    static void* operator new(size_t size);
    static void operator delete(void* p);
    ~CAudioStackGroup();
    int32_t group = 0;
    CArray<CAudioStackPortMap, 1> portMaps;
    CArray<int32_t, 8> portIndex;
    int32_t channelToMember[32];
    int32_t channelTotal = 0;
    int32_t channelCounts[32] = {};
    int32_t memberToChannel[32] = {};
    int32_t memberCount = 0;
    CArray<CAudioStackStage*, 8> stages;  // owned
};

class CAudioProcessStack : public CAudioProcessBase {
public:
    static constexpr int kGroupMapSize = 8;

    CAudioProcessStack();
    ~CAudioProcessStack() override;

    [[nodiscard]] CErrorList* init() override;
    void flush() override;
    void prepare() override;
    void process() override;
    void unlink() override;

    // Stages for a group: 1 without a stack parameter; a value rounded half
    // away from zero, negative acting as 0.
    int32_t stackCount(int32_t group) const;

    int getGroupCount() const { return groups.getCount(); }
    CAudioStackGroup* getGroup(int i) const { return groups[i]; }
    int32_t groupMapEntry(int g) const { return groupMap[g]; }
    const CArray<CAudioProcessBase*, 8>& getRunList() const { return runList; }

    // The stack parameter's values (null: none), and its change mask.
    CAudioParamStorage* stackStorage = nullptr;
    int32_t stackMask = 0;
    uint8_t stackCountChanged = 0;

private:
    struct FeedEntry {
        CAudioBlockQueue* queue;
        CAudioBlockNode** input;
        const CAudioBlockNode* slot;
    };

    bool whole() const;
    bool singleMember() const;
    void rebuildGroups();
    void deleteGroup(int index);
    void updatePortMap(CAudioStackGroup* g, CAudioProcessPort* port);
    void addMember(CAudioStackGroup* g, int32_t channel);
    void removeMemberOf(CAudioStackGroup* g, int32_t channel);
    void resizeStages(CAudioStackGroup* g, int32_t n);
    CAudioStackMember* createMember(CAudioStackGroup* g, int32_t stage);
    void giveInputFeeds(CAudioStackGroup* g, CAudioStackMember* member);
    void setLastStageSources(CAudioStackGroup* g, bool add);
    void deleteMember(CAudioStackMember* member);
    void buildFeedTable();

    CArray<CAudioStackGroup*, 8> groups;
    int32_t groupMap[kGroupMapSize];
    CArray<CAudioProcessBase*, 8> runList;
    CArray<FeedEntry, 4> feedTable;
};

}  // namespace zem

#pragma once
// The engine link's wire format: one blob is one command (editor side to
// engine side) or one message (engine side back), an int32 code followed by
// the fields of its code, little-endian, nothing between them. A reader
// stops after the last field of its code and ignores trailing bytes.
//
// Ids handed out by an editor-side client carry the client's index in their
// high 16 bits (index * 65536 + counter + 1), so the engine side sends what
// belongs to an id to client id >> 16.

#include <cstdint>

namespace zem {

enum EngineLinkCommand : int32_t {
    kCmdBeginEdit = 0,
    kCmdCancelEdit = 1,
    kCmdEndEdit = 2,
    kCmdRequestUndoHistory = 3,
    kCmdSetUndoPosition = 4,
    kCmdAddParamListener = 5,
    kCmdRemoveParamListener = 6,
    kCmdSetParamValues = 7,
    kCmdResetParamToDefault = 8,
    kCmdAddRegistryListener = 9,
    kCmdRemoveRegistryListener = 10,
    kCmdSetCurrentProgram = 11,
    kCmdRenameProgram = 12,
    kCmdActivateRomPreset = 13,
    kCmdActivatePreset = 14,
    kCmdRequestPreset = 15,
    kCmdRequestBank = 16,
    kCmdApplyPresetData = 17,
    kCmdResetMaster = 18,
    kCmdSwitchAB = 19,
    kCmdCopyAB = 20,
    kCmdAddVizRequest = 21,
    kCmdRemoveVizRequest = 22,
    kCmdRequestVizData = 23,
    kCmdRequestExportSlotNames = 24,
    kCmdRequestInternalChannelCount = 25,
    kCmdRequestGroupCount = 26,
    kCmdRequestChannelCounts = 27,
    kCmdRequestSampleRate = 28,
    kCmdImportChannelLabels = 29,
};

enum EngineLinkMessage : int32_t {
    kMsgUndoHistory = 30,
    kMsgParamInfo = 31,
    kMsgParamValues = 32,
    kMsgRegistryState = 33,
    kMsgClear = 34,
    kMsgInternalChannelCount = 35,
    kMsgGroupCount = 36,
    kMsgChannelCounts = 37,
    kMsgSampleRate = 38,
    kMsgPresetData = 39,
    kMsgVizData = 40,
    kMsgExportSlotNames = 41,
};

constexpr int32_t kFirstCommand = kCmdBeginEdit;
constexpr int32_t kLastCommand = kCmdImportChannelLabels;
// Destination of a message for every connected client.
constexpr int32_t kAllClients = -1;
// Ids one client hands out per kind: the counter part of an id is 1..65535.
constexpr int32_t kMaxIdsPerKind = 65535;

// The client an id belongs to (arithmetic shift).
inline int32_t clientOfId(int32_t id) { return id >> 16; }
// A message code's bit in a set of message kinds (0 for a code that is no
// message): the kinds a connector dropped for want of room.
constexpr uint32_t messageKindBit(int32_t code)
{
    return code >= kMsgUndoHistory && code <= kMsgExportSlotNames ? 1u << uint32_t(code - kMsgUndoHistory) : 0u;
}
// The id of a client's counter value (0 based).
inline int32_t makeLinkId(int32_t clientIndex, int32_t counter)
{
    return int32_t(uint32_t(clientIndex) << 16) + counter + 1;
}

}  // namespace zem

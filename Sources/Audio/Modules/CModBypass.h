#pragma once
// "audio:modBypass" and "audio:modMute": each channel passes its input
// (port 0), or the dry input of the same channel (port 1) while the bypass's
// "enable" is on, or silence (the +-1e-11 noise floor of "denormn") while
// muted, or while its group is not soloed and another group is. Switches go
// through the terminal's settings switch (a cross-fade with
// "is-smooth-update").

#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioDelayLine.h"
#include "Audio/Modules/CAudioProcessTerminal.h"

namespace zem {

// The module's noise seed: a 4-byte engine buffer.
struct CAudioSeedBuffer : CAudioBufferHandle {
    void make();
};

class CModBypassModule : public CAudioModule {
public:
    ~CModBypassModule() override;
    void bindParams() override;
    void resolveOps() override;
    void update() override;
    void processBlock() override;
    bool sameOutputAs(const CAudioModule* other) const override;

    bool isEnabled() const { return enabled != 0; }
    bool isSilenced() const { return silenced != 0; }
    const CAudioBlockNode* const* getDryChannel() const { return dryChannel; }

    int32_t denormnIndex = -1;
    CAudioParamStorage* enableStorage = nullptr;
    uint8_t enableChanged = 0;
    CAudioParamStorage* soloStorage = nullptr;
    uint8_t soloChanged = 0;
    uint8_t enabled = 0;
    uint8_t silenced = 0;
    CAudioSeedBuffer seed;
    CAudioBlockNode** dryChannel = nullptr;
};

class CModMuteModule : public CAudioModule {
public:
    ~CModMuteModule() override;
    void bindParams() override;
    void configure() override;
    void update() override;
    void processBlock() override;
    bool sameOutputAs(const CAudioModule* other) const override;

    CAudioParamStorage* muteStorage = nullptr;
    uint8_t muteChanged = 0;
    uint8_t muted = 0;
    int32_t denormnIndex = -1;
    CAudioSeedBuffer seed;
};

class CModBypass : public CAudioProcessTerminal<CModBypassModule> {
public:
    void registerOps() override;
    // The dry port is read only while a module of the cycle passes it (an
    // enabled one, or one fading in or out); otherwise its time shift is
    // kept in step without reading, so an engaged fade hears what it would
    // have heard.
    bool readsDelayedPort(int port) const override;
    // True while no module reads port 0 (each passes the dry input or is
    // silenced) and nothing queued (an event, a signal, a module update, a
    // fade) can change that before the blocks now arriving on port 0 are
    // taken, and port 0 has no time shift of its own to fill. Asked by the
    // stage upstream at the start of its cycle, after the host call's
    // changes are queued here: it may then skip producing those blocks.
    bool ignoresMainPort() const;
};

class CModMute : public CAudioProcessTerminal<CModMuteModule> {};

class CModBypassDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess() override { return new CModBypass; }
};

class CModMuteDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess() override { return new CModMute; }
};

}  // namespace zem

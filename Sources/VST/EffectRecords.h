#pragma once
// The effect records handed to hosts, kept apart from the instances: a host
// may call a record after the close that deleted its instance (an editor
// close after the effect's, a second close), so the record stays readable
// and says the instance is gone (CVstEffect marks it), and no entry has to
// reach into freed memory to find that out.
//
// A retired record waits in a queue, oldest first, and goes to a new
// instance only once more than kEffectRecordQuarantine records wait: a host
// still holding a closed instance's record reaches no live instance through
// it until thousands of closes later. The records kept for that are bounded
// (about 880 KB on i686, 1.1 MB on x86_64, with the threads each counts in
// (CRecordUse.h); a test build's an eighth of it):
// a host that opens and closes instances without end keeps at most that
// many beyond those alive at once.
// Records are never freed; they go with the small-object allocator's chunks
// at the module's detach.
//
// A record's entries (its function pointers) stay valid for good: a record
// handed out again keeps them, and only its data fields are cleared (object
// and magic as its last instance's close left them, null and 0). The taker
// fills the data fields and publishes object, then magic, once its instance
// is whole.
//
// Any thread, not the audio thread (a new record is allocated); each call
// takes a leaf lock for a few pointer moves.

#include "VST/CRecordUse.h"
#include "VST/VstAbi.h"

namespace zem {

// Retired records that wait before the oldest is handed out again. The
// test build hands them out sooner, so that its tests reach records handed
// out again in a short run.
#if defined(TIDEWELL_LOCK_ORDER)
constexpr int kEffectRecordQuarantine = 512;
#else
constexpr int kEffectRecordQuarantine = 4096;
#endif

// A record whose data fields are zero: one retired more than
// kEffectRecordQuarantine records ago (its entries kept), or a new one (all
// zero).
vst::AEffect& takeEffectRecord();
// The threads inside the record's entries (CRecordUse.h), for a record
// takeEffectRecord gave; kept with it for good.
CRecordUse& useOfRecord(vst::AEffect& record);
// The record's instance is gone and the record is marked dead (object null,
// magic 0): it joins the queue's end.
void retireEffectRecord(vst::AEffect& record);

}  // namespace zem

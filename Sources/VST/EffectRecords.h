#pragma once
// The effect records handed to hosts, kept apart from the instances: a host
// may call a record after the close that deleted its instance (an editor
// close after the effect's), so the record stays readable and says the
// instance is gone (CVstEffect marks it), and no entry has to reach into
// freed memory to find that out. A retired record is never freed: a later
// instance takes it again, so there are never more records than instances
// alive at once; they go with the small-object allocator's chunks at the
// module's detach.
//
// Any thread, not the audio thread (a new record is allocated); each call
// takes a leaf lock for a pointer swap.

#include "VST/VstAbi.h"

namespace zem {

// A zeroed record: a retired one, or a new one.
vst::AEffect& takeEffectRecord();
// The record's instance is gone: a later takeEffectRecord may hand it out.
void retireEffectRecord(vst::AEffect& record);

}  // namespace zem

#include "Core/CResource.h"

// The empty directory of a binary that embeds no resources. It must stay
// alone in its object file: the linker takes this member of the core library
// only when nothing linked before it defines resourceDirectory, so a binary's
// generated directory always wins and no binary lacks one.

namespace zem {

extern const CResourceDirEntry resourceDirectory[] = {
    {nullptr, nullptr},
};

}  // namespace zem

#pragma once
// Arrays of owned pointers in the resource sets: deleting their objects and
// handing a freshly read list over to the holder.

#include "Core/CArray.h"

namespace zem {

// Deletes every object, last first; the array becomes empty.
template <class T, int N>
void deleteOwned(CArray<T*, N>& list)
{
    for (int i = list.getCount() - 1; i >= 0; --i)
        delete list[i];
    list.setCount(0);
}

// Deletes the holder's objects and moves the read ones in; `from` ends empty.
template <class T, int N>
void replaceOwned(CArray<T*, N>& holder, CArray<T*, N>& from)
{
    deleteOwned(holder);
    holder.resize(from.getCount());
    for (int i = 0; i < from.getCount(); ++i)
        holder[i] = from[i];
    from.setCount(0);
}

}  // namespace zem

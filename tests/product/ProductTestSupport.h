#pragma once
// Helpers of the product tests.

#include "Core/CClassInfo.h"
#include "Core/CString.h"

#include "ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zem {
extern const CClassTableRow productClassTable[];
}

namespace producttest {

// Registers the product's row of that tag.
inline void registerProductRow(const char* tag)
{
    const zem::CClassTableRow* row = zem::productClassTable;
    while (row->factory && std::strcmp(row->tag, tag) != 0)
        ++row;
    ASSERT_NE(row->factory, nullptr) << tag;
    zemtest::registerTestClass(tag, row->factory, row->registration);
}

}  // namespace producttest

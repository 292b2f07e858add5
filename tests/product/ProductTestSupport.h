#pragma once
// Helpers of the product tests.

#include "Core/CClassInfo.h"
#include "ProductSetup.h"
#include "Core/CString.h"

#include "ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace producttest {

// The product's row of that tag, from the libraries' rows; null when none
// has it.
inline const zem::CClassTableRow* findProductRow(const char* tag)
{
    for (const zem::ClassRowsFunction* rows = zem::productClassRows; *rows; ++rows)
        for (const zem::CClassTableRow* row = (*rows)(); row->factory; ++row)
            if (std::strcmp(row->tag, tag) == 0)
                return row;
    return nullptr;
}

// Registers the product's row of that tag.
inline void registerProductRow(const char* tag)
{
    const zem::CClassTableRow* row = findProductRow(tag);
    ASSERT_NE(row, nullptr) << tag;
    zemtest::registerTestClass(tag, row->factory, row->registration);
}

}  // namespace producttest

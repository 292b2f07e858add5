#pragma once
// "ui:selector-scale": buttons titled with percentages ("80%", "100%",
// "125%"); the one nearest "scale" is active. A click stores the button's
// scale as text with four decimals ("1.2500") in the shared attribute
// "shared-attribute"; the editor reads it as its interface scale only at
// its next start, so open windows keep their size.
//
// User-interface thread only; no lock. The shared attribute is borrowed.

#include "UI/Controls/CSelector.h"

namespace zem {

class CSharedAttribute;

class CSelectorScale : public CSelector {
public:
    CSelectorScale() = default;
    ~CSelectorScale() override = default;

    static void registerScheme(CClassInfo* info);

    [[nodiscard]] CErrorList* initChilds() override;
    [[nodiscard]] CErrorList* selectButton(int index, bool publish) override;
    [[nodiscard]] virtual CErrorList* attrScale();

    // A title read as a scale: "%" dropped, an optional leading "-", digits,
    // one optional "." or "," with digits, divided by 100; anything else
    // reads as 0 ("125%" gives 1.25, "1,5%" gives 0.015).
    static double titleScale(const CString& title);
    // The index nearest `scale` (the first of equals; -1 for none).
    static int nearestIndex(const double* scales, int count, double scale);

private:
    double buttonScale(int index);

    // Fields, in this order.
    CSharedAttribute* sharedAttribute = nullptr;
};

}  // namespace zem

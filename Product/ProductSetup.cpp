/*
 * Binds the class table and three init/deinit pairs into the one constant from which DllMain
 * starts the application.
 */
#include "ProductSetup.h"

#include "Core/CTimer.h"
#include "UI/CFileDialog.h"
#include "UI/CWindowClasses.h"

namespace zem {

namespace {

const CStartStep steps[] = {
    {[](const CString& prefix) { return CTimerClass::get().init(prefix); }, [] { CTimerClass::get().deinit(); }},
    {[](const CString& prefix) { return CWindowClass::get().init(prefix); }, [] { CWindowClass::get().deinit(); }},
    {[](const CString& prefix) { return CFileDialog::get().init(prefix); }, [] { CFileDialog::get().deinit(); }},
};

}  // namespace

// The count is taken from the array, so a new row in steps needs no change here.
extern const CApplicationSetup productSetup = {productClassRows, steps, int(sizeof(steps) / sizeof(steps[0]))};

}  // namespace zem

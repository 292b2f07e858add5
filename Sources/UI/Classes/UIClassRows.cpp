/*
 * Lists the "ui:" classes that can be created by name. A row ties a class name to the factory for
 * its C++ type and to the function that fills in its class info, such as attribute and method
 * handlers. uiClassRows hands out the address of the first row without a count, so code that walks
 * the table has to stop at the closing row with the empty name. The table is constant and lives as
 * long as the module, so the pointer needs no release.
 */
#include "UI/Classes/UIClassRows.h"

#include "Core/CObject.h"
#include "UI/CStdEventBridge.h"
#include "UI/CURLOpener.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceGroup.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CGradient.h"
#include "UI/Controls/CHistory.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CPluginInfoList.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CSelectorPalette.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CViewStateSwitch.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Params/CParamBridgeAudio.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/CValueListAudio.h"
#include "UI/Presets/CDynListPresets.h"
#include "UI/Presets/CPluginControl.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextView.h"
#include "UI/View/CView.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewCommand.h"
#include "UI/View/CViewState.h"
#include "UI/Window/CWindow.h"
#include "UI/Window/CWindowSharedData.h"

namespace zem {

namespace {

// The third column may name a base of the type in the second: CButtonAB goes through
// CButton::registerScheme and CFrame through CView::registerScheme, so such rows add no handlers
// beyond the base's. One function covers a chain of classes, as CButton::registerScheme itself
// calls CView::registerScheme first. A name need not mirror its type: "ui:value-list" makes a
// CValueListAudio, "ui:value-list-manual" a plain CValueList and "ui:textview-p" a bare CObject.
// The names stand in alphabetical order; a new row must come before the empty one, or a walk ends
// without reaching it.
const CClassTableRow rows[] = {
    {"ui:button-ab", objectFactory<CButtonAB>, CButton::registerScheme},
    {"ui:button-base", objectFactory<CButton>, CButton::registerScheme},
    {"ui:control-surface", objectFactory<CControlSurface>, CControlSurface::initClassInfo},
    {"ui:control-surface-group", objectFactory<CControlSurfaceGroup>, CControlSurfaceGroup::initClassInfo},
    {"ui:dynlist-presets", objectFactory<CDynListPresets>, CDynListPresets::initClassInfo},
    {"ui:frame", objectFactory<CFrame>, CView::registerScheme},
    {"ui:history", objectFactory<CHistory>, CHistory::registerScheme},
    {"ui:knob", objectFactory<CKnob>, CKnob::registerScheme},
    {"ui:knob-labels", objectFactory<CKnobLabels>, CKnobLabels::registerScheme},
    {"ui:last-check-date", objectFactory<CLastCheckDate>, CLastCheckDate::registerScheme},
    {"ui:overlay-gradient", objectFactory<CGradient>, CView::registerScheme},
    {"ui:param-bridge", objectFactory<CParamBridgeAudio>, CParamBridgeAudio::initClassInfo},
    {"ui:param-group-selector", objectFactory<CParamGroupSelector>, CParamGroupSelector::initClassInfo},
    {"ui:picture", objectFactory<CPicture>, CView::registerScheme},
    {"ui:plugin-control", objectFactory<CPluginControl>, CPluginControl::initClassInfo},
    {"ui:plugin-infolist", objectFactory<CPluginInfoList>, CPluginInfoList::registerScheme},
    {"ui:preset-manager", objectFactory<CPresetManager>, CPresetManager::registerScheme},
    {"ui:readout", objectFactory<CReadOut>, CReadOut::registerScheme},
    {"ui:ruler", objectFactory<CRuler>, CRuler::registerScheme},
    {"ui:scroller-bar", objectFactory<CScrollerBar>, CScrollerBar::registerScheme},
    {"ui:selector-palette", objectFactory<CSelectorPalette>, CSelectorPalette::registerScheme},
    {"ui:selector-scale", objectFactory<CSelectorScale>, CSelectorScale::registerScheme},
    {"ui:textview", objectFactory<CTextView>, CTextView::registerScheme},
    {"ui:textview-p", objectFactory<CObject>, CObject::initClassInfo},
    {"ui:ui-event-bridge", objectFactory<CStdEventBridge>, CObject::initClassInfo},
    {"ui:ui-param", objectFactory<CUIParam>, CUIParam::initClassInfo},
    {"ui:ui-param-controller", objectFactory<CUIParamController>, CUIParamController::registerScheme},
    {"ui:url-opener", objectFactory<CURLOpener>, CURLOpener::initClassInfo},
    {"ui:value-list", objectFactory<CValueListAudio>, CValueListAudio::initClassInfo},
    {"ui:value-list-manual", objectFactory<CValueList>, CValueList::initClassInfo},
    {"ui:view", objectFactory<CView>, CView::registerScheme},
    {"ui:view-color-slot", objectFactory<CViewColorSlot>, CObject::initClassInfo},
    {"ui:view-command", objectFactory<CViewCommand>, CObject::initClassInfo},
    {"ui:view-state", objectFactory<CViewState>, CObject::initClassInfo},
    {"ui:view-state-switch", objectFactory<CViewStateSwitch>, CViewStateSwitch::registerScheme},
    {"ui:window-drag", objectFactory<CWinDrag>, CView::registerScheme},
    {"ui:window-renderer", objectFactory<CWindow>, CWindow::initClassInfo},
    {"ui:window-shared-data", objectFactory<CWindowSharedData>, CWindowSharedData::initClassInfo},
    {"", nullptr, nullptr},
};

}  // namespace

const CClassTableRow* uiClassRows()
{
    // The array's length is lost in this conversion to a pointer. The closing row holds null
    // functions, so its name has to be tested before either function is used.
    return rows;
}

}  // namespace zem

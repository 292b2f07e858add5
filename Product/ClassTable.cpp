#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterRatio.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Kernels/CDCDAWContextObject.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CAudioInterfaceVST.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Link/CVizExchange.h"
#include "Audio/Modules/CModBypass.h"
#include "Audio/Modules/CModDecimator.h"
#include "Audio/Modules/CModDelay.h"
#include "Audio/Modules/CModFilter.h"
#include "Audio/Modules/CModInterpolator.h"
#include "Audio/Modules/CModNode.h"
#include "Audio/Modules/CModOutput.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CAttrDoubler.h"
#include "Core/CClassInfo.h"
#include "Core/CGlobalSettings.h"
#include "Core/CObject.h"
#include "Core/CSharedAttribute.h"
#include "Core/CTimer.h"
#include "ProductSetup.h"
#include "UI/CStdEventBridge.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceGroup.h"
#include "UI/Controls/CViewStateSwitch.h"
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
#include "UI/Controls/CSelectorPalette.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Params/CParamBridgeAudio.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueListAudio.h"
#include "UI/Presets/CDynListPresets.h"
#include "UI/Presets/CPluginControl.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/CURLOpener.h"
#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CColorSwatch.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CPaletteObject.h"
#include "UI/Text/CTextView.h"
#include "UI/View/CView.h"
#include "UI/View/CViewColorSlot.h"
#include "UI/View/CViewCommand.h"
#include "UI/View/CViewState.h"
#include "UI/Window/CWindow.h"
#include "UI/Window/CWindowSharedData.h"

// The product's class table: every element tag of the definitions and the
// class it makes, in tag order (byte order), ended by the empty row. A tag
// without a row becomes a plain CObject with the default class info.

namespace zem {

extern const CClassTableRow productClassTable[] = {
    {"audio:audio-env", objectFactory<CAudioEnv>, CObject::initClassInfo},
    {"audio:cctable", objectFactory<CAudioCCTable>, CObject::initClassInfo},
    {"audio:cvt-bw", objectFactory<CAudioParamConverterBW>, CObject::initClassInfo},
    {"audio:cvt-enum", objectFactory<CAudioParamConverterEnum>, CAudioParamConverterEnum::initClassInfo},
    {"audio:cvt-freq", objectFactory<CAudioParamConverterFreq>, CObject::initClassInfo},
    {"audio:cvt-gain", objectFactory<CAudioParamConverterGain>, CObject::initClassInfo},
    {"audio:cvt-percent", objectFactory<CAudioParamConverterPercent>, CObject::initClassInfo},
    {"audio:cvt-ratio", objectFactory<CAudioParamConverterRatio>, CObject::initClassInfo},
    {"audio:cvt-real", objectFactory<CAudioParamConverterReal>, CObject::initClassInfo},
    {"audio:cvt-text", objectFactory<CAudioParamConverterText>, CObject::initClassInfo},
    {"audio:cvt-time", objectFactory<CAudioParamConverterTime>, CObject::initClassInfo},
    {"audio:dcdaw-context", objectFactory<CDCDAWContextObject>, CObject::initClassInfo},
    {"audio:ext-param", objectFactory<CAudioExtParam>, CObject::initClassInfo},
    {"audio:ext-param-list", objectFactory<CAudioExtParamList>, CObject::initClassInfo},
    {"audio:fltgen-array", objectFactory<CAudioFilterGenArray>, CObject::initClassInfo},
    {"audio:fltgen-array-item", objectFactory<CAudioFilterGenArrayItem>, CObject::initClassInfo},
    {"audio:fltgen-hbf", objectFactory<CAudioFilterHBFGen>, CObject::initClassInfo},
    {"audio:interface-base", objectFactory<CAudioInterfaceBase>, CObject::initClassInfo},
    {"audio:interface-base-connector-vst", objectFactory<CAudioInterfaceBaseConnectorVST>, CObject::initClassInfo},
    {"audio:interface-client", objectFactory<CAudioInterfaceClient>, CAudioInterfaceClient::initClassInfo},
    {"audio:interface-client-connector-vst", objectFactory<CAudioInterfaceClientConnectorVST>,
     CAudioInterfaceClientConnector::initClassInfo},
    {"audio:modBypass", objectFactory<CModBypassDef>, CObject::initClassInfo},
    {"audio:modDecimator", objectFactory<CModDecimatorDef>, CObject::initClassInfo},
    {"audio:modDelay", objectFactory<CModDelayDef>, CObject::initClassInfo},
    {"audio:modFilter", objectFactory<CModFilterDef>, CObject::initClassInfo},
    {"audio:modInterpolator", objectFactory<CModInterpolatorDef>, CObject::initClassInfo},
    {"audio:modMute", objectFactory<CModMuteDef>, CObject::initClassInfo},
    {"audio:modNode", objectFactory<CModNodeDef>, CObject::initClassInfo},
    {"audio:modOutput", objectFactory<CModOutputDef>, CObject::initClassInfo},
    {"audio:param", objectFactory<CAudioParamDef>, CObject::initClassInfo},
    {"audio:param-alloc", objectFactory<CAudioParamAllocDef>, CObject::initClassInfo},
    {"audio:param-collector", objectFactory<CAudioParamCollector>, CObject::initClassInfo},
    {"audio:param-filter-digit", objectFactory<CAudioParamFilterDigitDef>, CObject::initClassInfo},
    {"audio:param-registry", objectFactory<CAudioParamRegistry>, CObject::initClassInfo},
    {"audio:param-remap", objectFactory<CAudioParamRemapDef>, CObject::initClassInfo},
    {"audio:process-def", objectFactory<CAudioProcessDef>, CObject::initClassInfo},
    {"audio:process-link", objectFactory<CAudioProcessLinkDef>, CObject::initClassInfo},
    {"audio:viz-collector", objectFactory<CAudioVizCollector>, CObject::initClassInfo},
    {"brushset", objectFactory<CBrushSetObject>, CBrushSetObject::initClassInfo},
    {"core:attr-doubler", objectFactory<CAttrDoubler>, CAttrDoubler::initClassInfo},
    {"core:global-settings", objectFactory<CGlobalSettings>, CGlobalSettings::initClassInfo},
    {"core:object", objectFactory<CObject>, CObject::initClassInfo},
    {"core:shared-attribute", objectFactory<CSharedAttribute>, CSharedAttribute::initClassInfo},
    {"core:timer", objectFactory<CTimer>, CTimer::initClassInfo},
    {"font", objectFactory<CFontObject>, CObject::initClassInfo},
    {"imageset", objectFactory<CImageSetObject>, CImageSetObject::initClassInfo},
    {"palette", objectFactory<CPaletteObject>, CPaletteObject::initClassInfo},
    {"ui:button-ab", objectFactory<CButtonAB>, CButton::registerScheme},
    {"ui:button-base", objectFactory<CButton>, CButton::registerScheme},
    {"ui:color-swatch", objectFactory<CColorSwatch>, CObject::initClassInfo},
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
    {"ui:viz-exchange", objectFactory<CVizExchange>, CVizExchange::initClassInfo},
    {"ui:window-drag", objectFactory<CWinDrag>, CView::registerScheme},
    {"ui:window-renderer", objectFactory<CWindow>, CWindow::initClassInfo},
    {"ui:window-shared-data", objectFactory<CWindowSharedData>, CWindowSharedData::initClassInfo},
    {"", nullptr, nullptr},
};

}  // namespace zem

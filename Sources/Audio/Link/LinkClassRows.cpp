/*
 * Supplies the table that ties each class name of the engine link to the factory that makes its
 * objects and the function that fills in its class info.
 */
#include "Audio/Link/LinkClassRows.h"

#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CAudioInterfaceVST.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Link/CVizExchange.h"
#include "Core/CObject.h"

namespace zem {

namespace {

// The row with null pointers ends the table, as no row count is handed out with it; new rows go
// before it.
const CClassTableRow rows[] = {
    {"audio:interface-base", objectFactory<CAudioInterfaceBase>, CObject::initClassInfo},
    {"audio:interface-base-connector-vst", objectFactory<CAudioInterfaceBaseConnectorVST>, CObject::initClassInfo},
    {"audio:interface-client", objectFactory<CAudioInterfaceClient>, CAudioInterfaceClient::initClassInfo},
    {"audio:interface-client-connector-vst", objectFactory<CAudioInterfaceClientConnectorVST>,
     CAudioInterfaceClientConnector::initClassInfo},
    {"audio:viz-collector", objectFactory<CAudioVizCollector>, CObject::initClassInfo},
    {"ui:viz-exchange", objectFactory<CVizExchange>, CVizExchange::initClassInfo},
    {"", nullptr, nullptr},
};

}  // namespace

const CClassTableRow* linkClassRows()
{
    return rows;
}

}  // namespace zem

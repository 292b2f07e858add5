#pragma once
// An editor tree for the preset objects' tests: a client connector that
// records every engine-link command the client sends, the interface client
// on it ("ui.interface-client"), and the tree's recording event bridge
// (posted method calls land in its list).

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Link/CAudioInterfaceConnector.h"
#include "Audio/Link/EngineLink.h"
#include "Audio/Link/LinkClassRows.h"
#include "Core/CMemoryReader.h"
#include "UIParamTestSupport.h"

#include <string>
#include <vector>

namespace presettest {

// One command as sent: its code and the bytes after the code.
struct SentCommand {
    int32_t code;
    std::string fields;
    // The n-th int32 of the fields (0 the first).
    int32_t intAt(size_t n) const
    {
        int32_t v = 0;
        if (fields.size() >= 4 * n + 4)
            memcpy(&v, fields.data() + 4 * n, 4);
        return v;
    }
};

class RecordingConnector : public zem::CAudioInterfaceClientConnector {
public:
    bool send(zem::CByteBuffer* blob) override
    {
        SentCommand c{-1, {}};
        if (blob->getSize() >= 4) {
            memcpy(&c.code, blob->getData(), 4);
            c.fields.assign(reinterpret_cast<const char*>(blob->getData()) + 4, size_t(blob->getSize() - 4));
        }
        sent.push_back(c);
        return true;
    }
    // The codes sent since the last clear, in order.
    std::vector<int32_t> codes() const
    {
        std::vector<int32_t> all;
        for (const SentCommand& c : sent)
            all.push_back(c.code);
        return all;
    }
    std::vector<SentCommand> sent;
};

struct LinkTree {
    LinkTree()
    {
        zemtest::registerTestClass("test:recording-connector", zem::objectFactory<RecordingConnector>,
                                   zem::CAudioInterfaceClientConnector::initClassInfo);
        zemtest::registerRowsOf(zem::linkClassRows(), {"audio:interface-client"});
        connector = static_cast<RecordingConnector*>(uiparamtest::add(tree.root, "test:recording-connector",
                                                                      "connector", {}));
        client = static_cast<zem::CAudioInterfaceClient*>(
            uiparamtest::add(tree.root, "audio:interface-client", "interface-client", {{"client-connector", "ui.connector"}}));
        connector->sent.clear();
    }
    // The names of the methods posted through the tree's bridge, then forgets them.
    std::vector<std::string> takePosted()
    {
        std::vector<std::string> names;
        for (const auto& p : tree.bridge.posted) {
            zem::CString method;
            if (const zem::CAttrValue* v = p->find("listener-proc") ? &p->find("listener-proc").value() : nullptr)
                v->getString(method, zem::CString());
            names.push_back(zemtest::str(method));
        }
        tree.bridge.posted.clear();
        return names;
    }

    uiparamtest::Tree tree;
    RecordingConnector* connector = nullptr;
    zem::CAudioInterfaceClient* client = nullptr;
};

}  // namespace presettest

// tidewell-bankc: compiles a preset bank written as XML into the 'abnk'
// compressed chunk that CAudioPresetBank::loadResource reads.
//
//   tidewell-bankc INPUT.xml OUTPUT
//
// The XML:
//   <bank name="Bank">
//     <preset name="p6wd:16">
//       <entry key="modTidewell.sdelay" definition="audio.modMain.modTidewell.sdelay" values="6,1"/>
//     </preset>
//   </bank>
// Presets keep their document order; entries are keyed (the record orders
// them by key; a key may appear once per preset). Each entry's blob is a
// preset entry: the definition name, then a storage record of doubles with
// one value per element (version 1, element size 1, data type 0), groups
// separated by ';' and elements by ',' in "values".
//
// The bank, the presets and the chunk are written by the plug-in's own
// classes. Malformed input is reported on stderr as "FILE:LINE: text"; the
// tool then exits with 1 and leaves no output file.

#include "Audio/Params/CAudioPreset.h"
#include "Core/CCompressedChunk.h"
#include "Core/CErrorList.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CStringArray.h"

#include <pugixml.hpp>

#include <cstdio>
#include <string>

using namespace zem;

namespace {

const char* inputPath = "";
std::string inputText;

int lineOf(const pugi::xml_node& node)
{
    const ptrdiff_t offset = node.offset_debug();
    int line = 1;
    for (ptrdiff_t i = 0; i < offset && i < ptrdiff_t(inputText.size()); ++i)
        line += inputText[size_t(i)] == '\n';
    return line;
}

bool fail(const pugi::xml_node& node, const std::string& text)
{
    std::fprintf(stderr, "%s:%d: %s\n", inputPath, node ? lineOf(node) : 0, text.c_str());
    return false;
}

// The chain's lines on stderr, then the chain deleted; true when there was none.
bool reported(CErrorList* chain, const pugi::xml_node& node)
{
    if (!chain)
        return true;
    std::string text;
    for (int i = 0; i < chain->getLineCount(); ++i)
        text += std::string(i ? " / " : "") + chain->getLine(i).narrowedCopy().text();
    delete chain;
    return fail(node, text);
}

// The definition name and the storage record of the groups in `values`.
bool buildBlob(const pugi::xml_node& entry, CByteBuffer& blob)
{
    const char* definition = entry.attribute("definition").value();
    if (!*definition)
        return fail(entry, "an entry needs a \"definition\"");
    CStringArray groups;
    CString(entry.attribute("values").value()).split(groups, ';', true);
    if (groups.getCount() == 0)
        return fail(entry, "an entry needs \"values\"");

    CMemoryWriteBuffer out;
    CErrorList* err = out.writeString(CString(definition));
    for (int32_t field : {1, 1, 0, groups.getCount()})
        if (!err)
            err = out.writeInt32(field);
    for (int g = 0; g < groups.getCount() && !err; ++g) {
        CStringArray elements;
        groups.get(g).split(elements, ',', true);
        err = out.writeInt32(elements.getCount());
        for (int e = 0; e < elements.getCount() && !err; ++e) {
            bool ok = false;
            const double value = elements.get(e).trimmed().toDouble(0.0, &ok);
            if (!ok)
                return fail(entry, std::string("not a number: \"") + elements.get(e).narrowedCopy().text() + "\"");
            err = out.writeDouble(value);
        }
    }
    if (!reported(err, entry))
        return false;
    out.moveTo(blob, false);
    return true;
}

bool buildBank(const pugi::xml_node& root, CAudioPresetBank& bank)
{
    if (std::string(root.name()) != "bank")
        return fail(root, "the root element must be <bank>");
    bank.name = CString(root.attribute("name").value());
    for (pugi::xml_node node : root.children()) {
        if (std::string(node.name()) != "preset")
            return fail(node, std::string("unexpected element <") + node.name() + ">");
        CAudioPreset* preset = new CAudioPreset();
        bank.presets.append(preset);
        preset->name = CString(node.attribute("name").value());
        if (preset->name.isEmpty())
            return fail(node, "a preset needs a \"name\"");
        for (pugi::xml_node entry : node.children()) {
            if (std::string(entry.name()) != "entry")
                return fail(entry, std::string("unexpected element <") + entry.name() + ">");
            const CString key(entry.attribute("key").value());
            if (key.isEmpty())
                return fail(entry, "an entry needs a \"key\"");
            if (preset->findEntry(key))
                return fail(entry, std::string("key given twice: ") + key.narrowedCopy().text());
            if (!buildBlob(entry, preset->setEntry(key)))
                return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tidewell-bankc INPUT.xml OUTPUT\n");
        return 2;
    }
    inputPath = argv[1];
    if (FILE* f = std::fopen(inputPath, "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
            inputText.append(buffer, n);
        std::fclose(f);
    } else {
        std::fprintf(stderr, "%s: cannot be read\n", inputPath);
        return 1;
    }
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(inputText.data(), inputText.size());
    if (!parsed) {
        std::fprintf(stderr, "%s: %s (offset %td)\n", inputPath, parsed.description(), parsed.offset);
        return 1;
    }

    CAudioPresetBank bank;
    if (!buildBank(doc.document_element(), bank))
        return 1;
    CMemoryWriteBuffer record;
    if (!reported(bank.save(record), doc.document_element()))
        return 1;
    CByteBuffer payload;
    record.moveTo(payload, false);
    CMemoryWriteBuffer chunk;
    if (!reported(chunk.writeCompressedData(payload, kChunkIdBank), doc.document_element()))
        return 1;
    CByteBuffer bytes;
    chunk.moveTo(bytes, false);

    FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(bytes.getData(), 1, size_t(bytes.getSize()), out) != size_t(bytes.getSize()) ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "%s: cannot be written\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}

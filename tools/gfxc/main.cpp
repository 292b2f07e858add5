// tidewell-gfxc: compiles the editor's graphics from their readable sources
// under Gfx/ into the resources embedded in the plug-in, and draws previews
// of them.
//
//   tidewell-gfxc palette LAYOUT.xml SCHEME.xml OUT.pal
//   tidewell-gfxc brushes BRUSHES.xml OUT.bs
//   tidewell-gfxc font FONTS.xml NAME OUT.fnt
//   tidewell-gfxc knob KNOB.xml OUT.is
//   tidewell-gfxc button BUTTON.xml OUT.is
//   tidewell-gfxc preview OUT_DIR RESOURCE_DIR
//
// Every format is written by the graphics library's own writers. A failure
// is one line on stderr ("FILE:LINE: text" for a fault in a source) and exit
// code 1, with no output file left behind.

#include "GfxTool.h"

#include <cstdio>

using namespace zem::gfxc;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tidewell-gfxc palette|brushes|font|knob|button|preview ARGS...\n");
        return 2;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    const std::string command = argv[1];
    try {
        if (command == "palette")
            return runPalette(args);
        if (command == "brushes")
            return runBrushes(args);
        if (command == "font")
            return runFont(args);
        if (command == "knob")
            return runKnob(args);
        if (command == "button")
            return runButton(args);
        if (command == "preview")
            return runPreview(args);
        std::fprintf(stderr, "tidewell-gfxc: unknown command \"%s\"\n", command.c_str());
        return 2;
    } catch (const ToolError& e) {
        std::fprintf(stderr, "tidewell-gfxc: %s\n", e.what());
        // A failed step leaves no resource behind, not even an old one.
        if (command != "preview" && !args.empty())
            std::remove(args.back().c_str());
        return 1;
    }
}

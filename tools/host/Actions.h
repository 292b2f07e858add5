#pragma once
// The actions of tidewell-host. Each starts its own instances, writes its
// report to `out` and returns an exit code; a failure leaves a one-line
// reason in `error`.

#include "CommandLine.h"
#include "CPluginInstance.h"
#include "CPluginModule.h"
#include "Render.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace zem {
namespace host {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,
    kExitUsage = 2,
    kExitMismatch = 3,  // a check found a difference
};

// A host callback answering as the options say, and one instance on it.
struct Session {
    std::unique_ptr<CHostCallback> host;
    std::unique_ptr<CPluginInstance> instance;  // destroyed before the host
    ~Session() { instance.reset(); }
};

bool startSession(const CPluginModule& module, const HostOptions& options, Session& session, std::string& error);
// The recorded host calls and the plug-in's text faults, when there are
// any; with edit gestures, "edits: " and editBalance. Each line starts with
// `prefix` (naming a second instance).
void printHostCalls(const Session& session, std::ostream& out, const char* prefix = "");
// Calls [from, to) of a record in order, "beginEdit(3), automate(3) x2,
// endEdit(3)" (a call repeated in a row shown once with its count), or
// "none".
std::string callSequence(const std::vector<HostCall>& calls, size_t from, size_t to);
// "N begun, M ended, balanced", or "..., unbalanced: " and the first fault
// (a parameter's end without its begin, or a begin never ended), each
// parameter's beginEdit/endEdit counted apart.
std::string editBalance(const std::vector<HostCall>& calls);

// Every parameter with its text, as the info action shows them.
void printParams(CPluginInstance& plugin, std::ostream& out);

int runInfo(const CPluginModule& module, const HostOptions& options, std::ostream& out, std::string& error);
// --out, --click, --chunk-check and --save-chunk.
int runProcessing(const CPluginModule& module, const HostOptions& options, std::ostream& out,
                  std::string& error);
// The parts of runProcessing, each on instances of its own.
// Starts an instance and turns the options into a plan on it.
bool startPlanned(const CPluginModule& module, const HostOptions& options, double rate, Session& session,
                  RenderPlan& plan, std::string& error);
int runOutput(const CPluginModule& module, const HostOptions& options, const WavContent& input, std::ostream& out,
              std::string& error);
int runClick(const CPluginModule& module, const HostOptions& options, double rate, std::ostream& out,
             std::string& error);
// Chunk files, as a host keeps a project: FILE holds the plug-in's chunk
// and, beside a bank chunk, FILE.program the current program as a whole
// number (effGetProgram when saved, effSetProgram after effSetChunk when
// restored). `program` is the current program, -1 for a program chunk.
bool writeChunkFile(const std::string& path, const std::vector<uint8_t>& chunk, int program, std::ostream& out,
                    std::string& error);
// A bank chunk without FILE.program gives program -1.
bool readChunkFile(const std::string& path, bool programChunk, std::vector<uint8_t>& chunk, int& program,
                   std::string& error);
// Sets the chunk, then the program when it is 0 or more; a program the
// plug-in does not have is refused before anything is set.
bool restoreChunk(CPluginInstance& instance, bool programChunk, const std::vector<uint8_t>& chunk, int program,
                  std::string& error);

// --chunk-check and --save-chunk.
int runChunks(const CPluginModule& module, const HostOptions& options, const WavContent& input, std::ostream& out,
              std::string& error);

// --editor and --shot.
int runEditor(const CPluginModule& module, const HostOptions& options, std::ostream& out, std::string& error);

// --log: the plug-in's log file read after the run. Every line but the
// application's start and finish ("Initializing application...",
// "Finalizing application...") is an error line: each different one printed
// once as "log error: TEXT" (with " (xN)" when repeated; the first 40), then
// "log: N lines, M error lines". kExitMismatch when there is one.
int checkLog(const std::string& path, std::ostream& out, std::string& error);

int runBench(const CPluginModule& module, const HostOptions& options, std::ostream& out, std::string& error);

// The whole program: parses `args` (without the program name), runs the
// actions, reports failures as one line "tidewell-host: ..." on `err`.
int runHost(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace host
}  // namespace zem

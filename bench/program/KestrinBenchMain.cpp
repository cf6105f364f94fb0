// The benchmark program of one build variant: the stress test's own application and listener,
// started and run for a fixed number of frames. Runs from a copy of the stage directory, like the deliverables; prints a summary
// and, with --json, writes one record. Failures go to standard error (no message box: nobody
// may be there to close it), with code 1; a bad command line gets code 2, and so does a batch
// size over the technique's limit, known once the engine runs; a technique that the render
// system cannot draw gets code 3.
//
//   kestrin_bench_<variant> [--warmup N] [--frames N] [--json FILE] [--screenshot FILE.png]
//                           [--tuned a|b|c] [--side N] [--technique NAME] [--per-batch K]
//                           [--step SECONDS]
#include "FileKindCheck.h"
#include "SceneMode.h"
#include "program/BenchApp.h"
#include "program/BenchRecord.h"
#include "records/OutputFiles.h"
#include "records/ProcessFacts.h"
#include "run/ProgramMain.h"

#include <OgreLogManager.h>

#include <iostream>

int main(int argc, char** argv)
{
    BenchOptions options;
    return runBenchProgram(
        argc, argv, benchUsage,
        [&](const std::vector<std::string>& arguments) {
            options = parseBenchOptions(arguments, !staticScene);
            return options.helpRequested;
        },
        [&](const StartupSplit& startup) {
            // The engine log, as the deliverables write it, but not echoed here: standard output
            // carries the summary. The log is opened here, before the framework's own check of it.
            Kestrin::checkLogFile("Ogre.log");
            Ogre::LogManager logs;
            logs.createLog("Ogre.log", true, false);
            BenchApp app(options, startup);
            const nlohmann::ordered_json record =
                makeBenchRecord(app.measure(), options.tuning, ProcessFacts::usableCpus());
            std::cout << describeRecord(record) << std::flush;
            if (!options.jsonPath.empty())
                publishOutput("the record", options.jsonPath, record.dump(1) + "\n");
        });
}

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
#include "BenchApp.h"
#include "BenchRecord.h"
#include "FileKindCheck.h"
#include "OutputFiles.h"
#include "ProcessFacts.h"
#include "StartClock.h"
#include "SceneMode.h"

#include <OgreException.h>
#include <OgreLogManager.h>

#include <cstdio>
#include <iostream>

int main(int argc, char** argv)
{
    const ProcessStart start = processStart();
    const BenchClock::time_point mainEntered = BenchClock::now();
    BenchOptions options;
    try
    {
        options = parseBenchOptions(std::vector<std::string>(argv + 1, argv + argc), !staticScene);
    }
    catch (const UsageError& e)
    {
        std::fprintf(stderr, "%s: %s\n%s", argv[0], e.what(), benchUsage(argv[0]).c_str());
        return 2;
    }
    if (options.helpRequested)
    {
        std::cout << benchUsage(argv[0]);
        return 0;
    }

    try
    {
        // The engine log, as the deliverables write it, but not echoed here: standard output
        // carries the summary. The log is opened here, before the framework's own check of it.
        Ogre::checkLogFile("Ogre.log");
        Ogre::LogManager logs;
        logs.createLog("Ogre.log", true, false);
        BenchApp app(options, mainEntered, msBetween(start.at, mainEntered));
        const BenchFigures figures = app.measure();
        const nlohmann::ordered_json record =
            makeBenchRecord(figures, start.source, options.tuning, ProcessFacts::usableCpus());
        std::cout << describeRecord(record) << std::flush;
        if (!options.jsonPath.empty())
            publishOutput("the record", options.jsonPath, record.dump(1) + "\n");
    }
    catch (const UsageError& e)
    {
        std::fprintf(stderr, "%s: %s\n%s", argv[0], e.what(), benchUsage(argv[0]).c_str());
        return 2;
    }
    catch (const TechniqueRefused& e)
    {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 3;
    }
    catch (const Ogre::Exception& e)
    {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.getFullDescription().c_str());
        return 1;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}

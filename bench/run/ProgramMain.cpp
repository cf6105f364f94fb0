/*
 * Takes one benchmark program from its command line to its exit code: parse sees the arguments
 * first, and run gets the start-up split when no usage was asked for. Failures arrive as
 * exceptions, which the handlers turn into messages and codes.
 */
#include "run/ProgramMain.h"

#include "run/CommandLine.h"

#include <cstdio>
#include <exception>
#include <iostream>

int runBenchProgram(int argc, char** argv, const std::function<std::string(const std::string& program)>& usage,
                    const std::function<bool(const std::vector<std::string>& arguments)>& parse,
                    const std::function<void(StartupSplit& startup)>& run)
{
    // Built before parse, so the time spent on the arguments falls into the first stage that run
    // ends.
    StartupSplit startup(processStart(), BenchClock::now());
    const char* program = argv[0];
    try
    {
        // Without argv[0]: "prog --view whole" gives parse {"--view", "whole"}.
        if (parse(std::vector<std::string>(argv + 1, argv + argc)))
        {
            std::cout << usage(program);
            return 0;
        }
        run(startup);
        return 0;
    }
    catch (const UsageError& e)
    {
        std::fprintf(stderr, "%s: %s\n%s", program, e.what(), usage(program).c_str());
        return 2;
    }
    catch (const TechniqueRefused& e)
    {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 3;
    }
    catch (const std::exception& e)
    {
        // The engine's exceptions give their full description here.
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
}

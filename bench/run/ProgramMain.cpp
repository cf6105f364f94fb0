#include "ProgramMain.h"

#include "CommandLine.h"

#include <cstdio>
#include <exception>
#include <iostream>

int runBenchProgram(const char* program, const std::string& usage, const std::function<bool()>& parse,
                    const std::function<void()>& run)
{
    try
    {
        if (parse())
        {
            std::cout << usage;
            return 0;
        }
        run();
        return 0;
    }
    catch (const UsageError& e)
    {
        std::fprintf(stderr, "%s: %s\n%s", program, e.what(), usage.c_str());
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

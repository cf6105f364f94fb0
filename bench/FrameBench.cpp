// One run of one build variant inside the process: start-up, first frame and the steady frame
// time of the real scene with its real frame listener. Built once per variant; started by
// kestrin_bench from a fresh working directory, it prints one line of figures and exits.
//
//   kestrin_frame_bench_<variant> FRAMES WARMUP
#include "KestrinApp.h"

#include <Ogre.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    double msBetween(Clock::time_point from, Clock::time_point to)
    {
        return std::chrono::duration<double, std::milli>(to - from).count();
    }

    class BenchApp : public KestrinApp
    {
    public:
        using KestrinApp::root;
        using KestrinApp::startUp;
    };
}

int main(int argc, char** argv)
{
    // The driver reads the same monotonic clock, so it can tell how long the process took to
    // reach main.
    const Clock::time_point entered = Clock::now();
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s FRAMES WARMUP\n", argv[0]);
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    const int warmup = std::atoi(argv[2]);
    if (frames < 1 || warmup < 0)
        return 2;

    try
    {
        BenchApp app;
        const Clock::time_point startUpBegins = Clock::now();
        if (!app.startUp())
            return 1;
        const Clock::time_point startUpEnds = Clock::now();
        app.root->renderOneFrame();
        const Clock::time_point firstFrameEnds = Clock::now();

        for (int i = 0; i < warmup; ++i)
            app.root->renderOneFrame();
        std::vector<double> frameMs;
        frameMs.reserve(size_t(frames));
        for (int i = 0; i < frames; ++i)
        {
            const Clock::time_point begins = Clock::now();
            app.root->renderOneFrame();
            frameMs.push_back(msBetween(begins, Clock::now()));
        }
        std::sort(frameMs.begin(), frameMs.end());
        auto quantile = [&frameMs](double q) { return frameMs[size_t(q * double(frameMs.size() - 1))]; };

        std::printf("entered_ns=%lld startup_ms=%.3f first_frame_ms=%.3f frame_ms_median=%.3f "
                    "frame_ms_p10=%.3f frame_ms_p90=%.3f\n",
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                               entered.time_since_epoch())
                                               .count()),
                    msBetween(startUpBegins, startUpEnds), msBetween(startUpEnds, firstFrameEnds),
                    quantile(0.5), quantile(0.1), quantile(0.9));
        std::fflush(stdout);
    }
    catch (const Ogre::Exception& e)
    {
        std::fprintf(stderr, "%s\n", e.getFullDescription().c_str());
        return 1;
    }
    return 0;
}

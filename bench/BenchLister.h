// The stress test's own frame listener with a stopwatch around each of its frame hooks and
// around the engine's drawing of the window; with a tuned motion it turns the cubes that way in
// place of the roll.
#pragma once

#include "KestrinLister.h"
#include "TunedMotion.h"

#include <OgreRenderTargetListener.h>

#include "BenchClock.h"

// Milliseconds spent in each stage, summed over frames.
struct FrameStages
{
    double frameStarted = 0;
    double renderingQueued = 0;
    double frameEnded = 0;
    // The window's update: scene graph, culling, instance buffers, drawing.
    double sceneAndDraw = 0;
    // From the end of frameRenderingQueued to frameEnded: the buffer swap.
    double swap = 0;
};

class BenchLister : public KestrinLister, public Ogre::RenderTargetListener
{
public:
    // motion: null for the deliverable's roll; not owned.
    BenchLister(Ogre::RenderWindow* window, Ogre::Camera* camera,
                const std::vector<Ogre::InstancedEntity*>* instances, FieldMotion* motion);
    ~BenchLister() override;

    bool frameStarted(const Ogre::FrameEvent& evt) override;
    bool frameRenderingQueued(const Ogre::FrameEvent& evt) override;
    bool frameEnded(const Ogre::FrameEvent& evt) override;
    void preRenderTargetUpdate(const Ogre::RenderTargetEvent& evt) override;
    void postRenderTargetUpdate(const Ogre::RenderTargetEvent& evt) override;

    // The sums since the previous call.
    FrameStages takeStages();
    // What that many presses of T and of R would choose, through the same commands.
    void pressStateKeys(int filteringPresses, int polygonPresses);

private:
    FieldMotion* const motion;
    FrameStages stages;
    BenchClock::time_point drawBegins;
    BenchClock::time_point queuedEnds;
};

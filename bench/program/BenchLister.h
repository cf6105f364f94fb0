// The stress test's own frame listener with a stopwatch around each of its frame hooks and
// around the engine's drawing of the window; with a tuned motion it turns the cubes that way in
// place of the roll. On request it also times a plain pass of the same roll calls beside the
// deliverable's roll, in the same frames, for a baseline that walks the field the same way.
#pragma once

#include "KestrinLister.h"
#include "tuned/TunedMotion.h"

#include <OgreRenderTargetListener.h>

#include "records/BenchClock.h"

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

// Per frame of a roll comparison: the deliverable's roll and the plain pass beside it.
struct RollComparison
{
    std::vector<double> rollMs;
    std::vector<double> plainMs;
};

// The plain loop the deliverable's roll is measured against: a roll of every cube's node by the
// angle, reached as the deliverable reaches it, from the entity to its parent node. Kept apart
// from the listener so that what it times is the loop alone.
void plainRoll(const std::vector<Ogre::InstancedEntity*>& cubes, Ogre::Radian angle);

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

    // From now on each frame also runs plainRoll with the frame's angle, before the deliverable's
    // roll in every other frame and after it in the rest: the pass that comes first in a frame
    // pays each node's first notice to its parent, so each loop goes first as often as the other.
    void startRollComparison();
    // The frames compared since the start, and no more comparing.
    RollComparison finishRollComparison();

private:
    bool rollBesidePlain(const Ogre::FrameEvent& evt);

    FieldMotion* const motion;
    bool comparingRoll = false;
    RollComparison comparison;
    FrameStages stages;
    BenchClock::time_point drawBegins;
    BenchClock::time_point queuedEnds;
};

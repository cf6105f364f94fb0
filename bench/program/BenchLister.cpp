/*
 * Clocks the frame hooks and the window's update, adding each difference to stages until
 * takeStages hands the sums over and zeroes them. Within a frame the engine calls frameStarted,
 * the two render target callbacks around the window's drawing, frameRenderingQueued and then
 * frameEnded, so drawBegins and queuedEnds each carry a time from one callback to a later one.
 * While a roll comparison runs, frameStarted fills comparison instead and adds nothing to its own
 * stage.
 */
#include "program/BenchLister.h"

#include <OgreInstancedEntity.h>
#include <OgreNode.h>
#include <OgreRenderWindow.h>

void plainRoll(const std::vector<Ogre::InstancedEntity*>& cubes, Ogre::Radian angle)
{
    for (Ogre::InstancedEntity* cube : cubes)
        cube->getParentNode()->roll(angle, Ogre::Node::TS_LOCAL);
}

BenchLister::BenchLister(Ogre::RenderWindow* window, Ogre::Camera* camera,
                         const std::vector<Ogre::InstancedEntity*>* instances, FieldMotion* motion)
    : KestrinLister(window, camera, instances), motion(motion)
{
    // The window keeps a plain pointer to this listener, so the destructor has to take it off
    // again while the window still exists.
    window->addListener(this);
}

BenchLister::~BenchLister()
{
    window->removeListener(this);
}

bool BenchLister::frameStarted(const Ogre::FrameEvent& evt)
{
    if (comparingRoll)
        return rollBesidePlain(evt);
    const BenchClock::time_point begins = BenchClock::now();
    bool carryOn = true;
    // With a motion the base's hook is skipped and carryOn stays true, so this hook cannot end the
    // loop.
    if (motion)
        motion->advance(evt.timeSinceLastFrame);
    else
        carryOn = KestrinLister::frameStarted(evt);
    stages.frameStarted += msBetween(begins, BenchClock::now());
    return carryOn;
}

bool BenchLister::rollBesidePlain(const Ogre::FrameEvent& evt)
{
    // Read before this frame's push_back, the size is the number of frames already compared: at 0
    // the plain pass goes first, at 1 second, at 2 first again.
    const bool plainFirst = comparison.rollMs.size() % 2 == 0;
    double plainMs = 0;
    auto timePlain = [&] {
        const BenchClock::time_point begins = BenchClock::now();
        plainRoll(*instances, Ogre::Radian(evt.timeSinceLastFrame));
        plainMs = msBetween(begins, BenchClock::now());
    };
    if (plainFirst)
        timePlain();
    const BenchClock::time_point begins = BenchClock::now();
    const bool carryOn = KestrinLister::frameStarted(evt);
    comparison.rollMs.push_back(msBetween(begins, BenchClock::now()));
    if (!plainFirst)
        timePlain();
    comparison.plainMs.push_back(plainMs);
    return carryOn;
}

void BenchLister::startRollComparison()
{
    comparingRoll = true;
    comparison = RollComparison();
}

RollComparison BenchLister::finishRollComparison()
{
    comparingRoll = false;
    // The move leaves comparison unspecified; startRollComparison assigns a fresh one before the
    // next use.
    return std::move(comparison);
}

bool BenchLister::frameRenderingQueued(const Ogre::FrameEvent& evt)
{
    const BenchClock::time_point begins = BenchClock::now();
    const bool carryOn = KestrinLister::frameRenderingQueued(evt);
    queuedEnds = BenchClock::now();
    stages.renderingQueued += msBetween(begins, queuedEnds);
    return carryOn;
}

bool BenchLister::frameEnded(const Ogre::FrameEvent& evt)
{
    const BenchClock::time_point begins = BenchClock::now();
    stages.swap += msBetween(queuedEnds, begins);
    const bool carryOn = KestrinLister::frameEnded(evt);
    stages.frameEnded += msBetween(begins, BenchClock::now());
    return carryOn;
}

void BenchLister::preRenderTargetUpdate(const Ogre::RenderTargetEvent&)
{
    drawBegins = BenchClock::now();
}

void BenchLister::postRenderTargetUpdate(const Ogre::RenderTargetEvent&)
{
    stages.sceneAndDraw += msBetween(drawBegins, BenchClock::now());
}

FrameStages BenchLister::takeStages()
{
    const FrameStages taken = stages;
    stages = FrameStages();
    return taken;
}

void BenchLister::pressStateKeys(int filteringPresses, int polygonPresses)
{
    for (int i = 0; i < filteringPresses; ++i)
        cycleTextureFiltering();
    for (int i = 0; i < polygonPresses; ++i)
        cyclePolygonMode();
    // Comes last so that the cooldown ends at zero whatever the calls above did to it.
    toggleCooldown = 0;
}

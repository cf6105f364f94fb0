// The stress test's frame listener: the interactive listener plus the per-frame roll of every cube
// in the dynamic builds.
#pragma once

#include "ExampleFrameListener.h"

#include <vector>

class KestrinLister : public Ogre::ExampleFrameListener
{
public:
    KestrinLister(Ogre::RenderWindow* window, Ogre::Camera* camera,
                  const std::vector<Ogre::InstancedEntity*>* instances);
    ~KestrinLister() override;

    bool frameStarted(const Ogre::FrameEvent& evt) override;

protected:
    // The application's list; it outlives this listener's use of it and is never owned here.
    const std::vector<Ogre::InstancedEntity*>* const instances;
};

// A started application with its probe listener, for tests that drive the listener frame by frame.
#pragma once

#include "ProbeApplication.h"
#include "StagedDirectory.h"

#include <gtest/gtest.h>

class ListenerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.startUp());
        listener = app.listener();
    }

    // Holds exactly the given keys during one frame of the given length.
    bool frameWithKeys(std::set<OIS::KeyCode> keys, Ogre::Real seconds = 0.1f)
    {
        listener->fakeKeyboard.down = std::move(keys);
        return listener->frame(seconds);
    }

    StagedDirectory directory;
    LogRecorder log;
    ProbeApplication app{log};
    ProbeListener* listener = nullptr;
};

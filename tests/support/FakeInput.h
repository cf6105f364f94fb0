// Input devices with exactly the key and mouse states a test sets; capture changes nothing.
#pragma once

#include <OIS.h>

#include <set>
#include <string>

// A test presses and releases keys by editing the down set, which both isKeyDown() and
// copyKeyStates() read.
class FakeKeyboard : public OIS::Keyboard
{
public:
    FakeKeyboard() : OIS::Keyboard("fake", false, 0, nullptr) {}

    std::set<OIS::KeyCode> down;
    std::string name;

    bool isKeyDown(OIS::KeyCode key) const override { return down.count(key) != 0; }
    const std::string& getAsString(OIS::KeyCode) override { return name; }
    void copyKeyStates(char keys[256]) const override
    {
        // Writes all 256 entries, 1 for a held key and 0 otherwise, so nothing stale stays in the
        // caller's array.
        for (int key = 0; key < 256; ++key)
            keys[key] = isKeyDown(OIS::KeyCode(key));
    }
    void setBuffered(bool buffered) override { mBuffered = buffered; }
    void capture() override {}
    OIS::Interface* queryInterface(OIS::Interface::IType) override { return nullptr; }
    void _initialize() override {}
};

class FakeMouse : public OIS::Mouse
{
public:
    FakeMouse() : OIS::Mouse("fake", false, 0, nullptr) {}

    // Replaces the whole button mask, so any other button is released. The motion is not used up
    // by capture(): it stays until the next call, and move(0, 0, false) ends it.
    void move(int x, int y, bool rightButton)
    {
        mState.X.rel = x;
        mState.Y.rel = y;
        mState.buttons = rightButton ? 1 << OIS::MB_Right : 0;
    }

    void setBuffered(bool buffered) override { mBuffered = buffered; }
    void capture() override {}
    OIS::Interface* queryInterface(OIS::Interface::IType) override { return nullptr; }
    void _initialize() override {}
};

// The keyboard hook of the frame listener: movement, direct turns and the one-shot commands.
#include "ExampleFrameListener.h"
#include "ExampleFrameListenerScreenshot.h"

#include <OIS.h>
#include <Ogre.h>

namespace Ogre
{
    namespace
    {
        // Process-wide on purpose: the display survives any listener that switched it.
        bool showCameraDetails = false;

        const Real longCooldown = 1.0f;
        const Real shortCooldown = 0.5f;
    }

    // Movement keys assign a component of translation instead of adding to it, so of two opposite
    // keys the one tested later wins: A and D together give +moveScale. Nothing here zeroes
    // translation; a component whose keys are up keeps the value it had before the call.
    bool ExampleFrameListener::handleKeyboard(const FrameEvent&)
    {
        if (keyboard->isKeyDown(OIS::KC_A))
            translation.x = -moveScale;
        if (keyboard->isKeyDown(OIS::KC_D))
            translation.x = moveScale;
        if (keyboard->isKeyDown(OIS::KC_UP) || keyboard->isKeyDown(OIS::KC_W))
            translation.z = -moveScale;
        if (keyboard->isKeyDown(OIS::KC_DOWN) || keyboard->isKeyDown(OIS::KC_S))
            translation.z = moveScale;
        if (keyboard->isKeyDown(OIS::KC_PGUP))
            translation.y = moveScale;
        if (keyboard->isKeyDown(OIS::KC_PGDOWN))
            translation.y = -moveScale;
        // Turns act on the camera at once and add up, so Left and Right held together cancel out.
        // yaw is given radians: a rotateScale of 2 degrees makes about 0.035.
        if (keyboard->isKeyDown(OIS::KC_RIGHT))
            camera->yaw(Radian(-rotateScale.valueDegrees() * Math::fDeg2Rad));
        if (keyboard->isKeyDown(OIS::KC_LEFT))
            camera->yaw(Radian(rotateScale.valueDegrees() * Math::fDeg2Rad));

        if (keyboard->isKeyDown(OIS::KC_ESCAPE) || keyboard->isKeyDown(OIS::KC_Q))
            return false;

        // Every command sets toggleCooldown above zero, so at most one runs per call and the order
        // of the tests decides: F and T held together only switch the overlay.
        if (keyboard->isKeyDown(OIS::KC_F) && toggleCooldown <= 0)
        {
            statsVisible = !statsVisible;
            setStatsOverlayVisible(statsVisible);
            toggleCooldown = longCooldown;
        }
        if (keyboard->isKeyDown(OIS::KC_T) && toggleCooldown <= 0)
            cycleTextureFiltering();
        if (keyboard->isKeyDown(OIS::KC_SYSRQ) && toggleCooldown <= 0)
            saveScreenshot();
        if (keyboard->isKeyDown(OIS::KC_R) && toggleCooldown <= 0)
            cyclePolygonMode();
        if (keyboard->isKeyDown(OIS::KC_P) && toggleCooldown <= 0)
        {
            showCameraDetails = !showCameraDetails;
            toggleCooldown = shortCooldown;
            if (!showCameraDetails)
                debugText = "";
        }

        // Rebuilt on each call while the details are on, so it also replaces the "Saved" text of a
        // screenshot taken in this same call.
        if (showCameraDetails)
            debugText = "P: " + StringConverter::toString(camera->getDerivedPosition()) + " " +
                        "O: " + StringConverter::toString(camera->getDerivedOrientation());
        return true;
    }

    // Steps from bilinear to trilinear to anisotropic and round again; any other mode goes to
    // bilinear. The cooldown is not tested here, so a direct call acts at once, then holds the
    // keys off.
    void ExampleFrameListener::cycleTextureFiltering()
    {
        switch (filterMode)
        {
        case TFO_BILINEAR:
            filterMode = TFO_TRILINEAR;
            anisotropy = 1;
            break;
        case TFO_TRILINEAR:
            filterMode = TFO_ANISOTROPIC;
            anisotropy = 8;
            break;
        default:
            filterMode = TFO_BILINEAR;
            anisotropy = 1;
            break;
        }
        MaterialManager::getSingleton().setDefaultTextureFiltering(filterMode);
        MaterialManager::getSingleton().setDefaultAnisotropy(static_cast<unsigned int>(anisotropy));
        setStatsOverlayVisible(statsVisible);
        toggleCooldown = longCooldown;
    }

    void ExampleFrameListener::saveScreenshot()
    {
        // The count goes in by reference: at 2, with number 3 already on disk, it comes back as 4.
        const String fileName = Kestrin::writeScreenshotFile(*window, screenshotPrefix, screenshotCount);
        toggleCooldown = shortCooldown;
        debugText = "Saved: " + fileName;
    }

    void ExampleFrameListener::cyclePolygonMode()
    {
        static const PolygonMode modes[] = {PM_SOLID, PM_WIREFRAME, PM_POINTS};
        // Runs 0, 1, 2, 0; the 3 must equal the length of modes, which is indexed unchecked.
        polygonModeIndex = (polygonModeIndex + 1) % 3;
        camera->setPolygonMode(modes[polygonModeIndex]);
        toggleCooldown = shortCooldown;
    }
}

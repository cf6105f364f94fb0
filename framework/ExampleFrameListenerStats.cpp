// The statistics side of the frame listener: overlay captions brought up to date at the end of
// every frame.
#include "ExampleFrameListener.h"

#include <Ogre.h>
#include <Overlay/OgreOverlay.h>
#include <Overlay/OgreOverlayElement.h>
#include <Overlay/OgreOverlayManager.h>

#include <cstdio>

namespace Ogre
{
    namespace
    {
        String formatRate(Real rate)
        {
            return StringConverter::toString(rate, 6, 0, ' ', std::ios::fmtflags(0));
        }

        String formatCount(unsigned long count)
        {
            return StringConverter::toString(count);
        }

        // The engine lays a text element out again on every setCaption, even to the same text;
        // the rates change once a second and the counts rarely, so most frames leave it be.
        void setCaption(OverlayElement* element, const String& text)
        {
            const UTFString caption(text);
            if (element->getCaption() != caption)
                element->setCaption(caption);
        }
    }

    bool ExampleFrameListener::frameEnded(const FrameEvent&)
    {
        refreshStats();
        return true;
    }

    void ExampleFrameListener::setStatsOverlayVisible(bool visible)
    {
        if (!statsOverlay)
            return;
        if (visible)
            statsOverlay->show();
        else
            statsOverlay->hide();
    }

    void ExampleFrameListener::refreshStats()
    {
        static const String currentLabel = "Current FPS: ";
        static const String averageLabel = "Average FPS: ";
        static const String bestLabel = "Best FPS: ";
        static const String worstLabel = "Worst FPS: ";
        static const String trianglesLabel = "Triangle Count: ";
        static const String batchesLabel = "Batch Count: ";

        // Missing overlay media must never stop the program: the first failed lookup ends this
        // frame's refresh and the captions already set keep their new text.
        try
        {
            OverlayManager& overlays = OverlayManager::getSingleton();
            OverlayElement* average = overlays.getOverlayElement("Core/AverageFps", false);
            OverlayElement* current = overlays.getOverlayElement("Core/CurrFps", false);
            OverlayElement* best = overlays.getOverlayElement("Core/BestFps", false);
            OverlayElement* worst = overlays.getOverlayElement("Core/WorstFps", false);

            const RenderTarget::FrameStats& stats = window->getStatistics();
            char frameTime[64];
            std::snprintf(frameTime, sizeof(frameTime), " - %.2fms", 1000.0 / double(stats.lastFPS));

            setCaption(average, averageLabel + formatRate(stats.avgFPS));
            setCaption(current, currentLabel + formatRate(stats.lastFPS) + frameTime);
            setCaption(best, bestLabel + formatRate(stats.bestFPS) + " " +
                                 formatCount(stats.bestFrameTime) + " ms");
            setCaption(worst, worstLabel + formatRate(stats.worstFPS) + " " +
                                  formatCount(stats.worstFrameTime) + " ms");
            setCaption(overlays.getOverlayElement("Core/NumTris", false),
                       trianglesLabel + formatCount(stats.triangleCount));
            setCaption(overlays.getOverlayElement("Core/NumBatches", false),
                       batchesLabel + formatCount(stats.batchCount));
            setCaption(overlays.getOverlayElement("Core/DebugText", false), debugText);
        }
        catch (...)
        {
        }
    }
}

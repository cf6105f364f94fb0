// The staged cube texture on a real engine root and window. It carries the mipmaps the framework
// asks every texture for, so that the driver has none to generate at start-up; each level must be
// the 2x2 mean of the level above, as any driver's generated levels are, within the rounding that
// drivers choose differently.
#include "ProbeApplication.h"
#include "StagedDirectory.h"

#include <Ogre.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
    const char* const cubeTexture = "KestrinCube.dds";

    // The engine's own account of how it filled a texture's mipmaps.
    std::string loadLine(const LogRecorder& log, const std::string& texture)
    {
        const int line = log.find("Texture '" + texture + "': Loading");
        return line < 0 ? "" : log.all()[size_t(line)];
    }

    // A level as the driver holds it, read back.
    Ogre::Image level(const Ogre::TexturePtr& texture, Ogre::uint32 mipmap)
    {
        const Ogre::HardwarePixelBufferSharedPtr buffer = texture->getBuffer(0, mipmap);
        Ogre::Image image;
        image.create(Ogre::PF_BYTE_RGB, buffer->getWidth(), buffer->getHeight());
        buffer->blitToMemory(image.getPixelBox());
        return image;
    }

    // Texels of `below` further than one step per channel from the mean of their 2x2 texels in
    // `above`; the first one's place in `first`.
    size_t texelsOffTheMean(const Ogre::Image& above, const Ogre::Image& below, std::string& first)
    {
        const Ogre::uint8* a = above.getData();
        const Ogre::uint8* b = below.getData();
        const size_t width = below.getWidth(), aboveWidth = above.getWidth();
        size_t off = 0;
        for (size_t y = 0; y < below.getHeight(); ++y)
            for (size_t x = 0; x < width; ++x)
                for (size_t c = 0; c < 3; ++c)
                {
                    auto at = [&](size_t ax, size_t ay) { return int(a[(ay * aboveWidth + ax) * 3 + c]); };
                    const double mean = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) +
                                         at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1)) / 4.0;
                    const int stored = b[(y * width + x) * 3 + c];
                    if (std::abs(stored - mean) > 1.0 && off++ == 0)
                        first = "texel " + std::to_string(x) + "," + std::to_string(y) + " channel " +
                                std::to_string(c) + ": " + std::to_string(stored) + " against a mean of " +
                                std::to_string(mean);
                }
        return off;
    }

    TEST(CubeTexture, CarriesItsOwnMipmapsEachTheMeanOfTheLevelAbove)
    {
        StagedDirectory stage;
        LogRecorder log;
        ProbeApplication app(log);
        ASSERT_TRUE(app.startUp());
        Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
        const Ogre::uint32 mipmaps = textures.getDefaultNumMipmaps();

        const Ogre::TexturePtr stored =
            textures.load(cubeTexture, Ogre::ResourceGroupManager::AUTODETECT_RESOURCE_GROUP_NAME);
        ASSERT_EQ(stored->getNumMipmaps(), mipmaps);
        EXPECT_NE(loadLine(log, cubeTexture).find(std::to_string(mipmaps) + " custom mipmaps"),
                  std::string::npos)
            << loadLine(log, cubeTexture);

        for (Ogre::uint32 mipmap = 1; mipmap <= mipmaps; ++mipmap)
        {
            const Ogre::Image above = level(stored, mipmap - 1), below = level(stored, mipmap);
            ASSERT_EQ(below.getWidth() * 2, above.getWidth()) << "level " << mipmap;
            std::string first;
            EXPECT_EQ(texelsOffTheMean(above, below, first), 0u) << "level " << mipmap << ", " << first;
        }
    }
}

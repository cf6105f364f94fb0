// The staged cube texture on a real engine root and window. It carries the mipmaps the framework
// asks every texture for, so that the driver has none to generate at start-up; they must be the
// very levels the driver would have generated, or the cubes would look different.
#include "ProbeApplication.h"
#include "StagedDirectory.h"

#include <Ogre.h>
#include <gtest/gtest.h>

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

    std::string levelBytes(const Ogre::TexturePtr& texture, Ogre::uint32 mipmap)
    {
        const Ogre::HardwarePixelBufferSharedPtr level = texture->getBuffer(0, mipmap);
        Ogre::Image image;
        image.create(Ogre::PF_BYTE_RGB, level->getWidth(), level->getHeight());
        level->blitToMemory(image.getPixelBox());
        return std::string(reinterpret_cast<const char*>(image.getData()), image.getSize());
    }

    TEST(CubeTexture, CarriesTheMipmapsTheDriverWouldGenerate)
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

        // The same top level alone, the levels below left to the driver.
        Ogre::Image top;
        top.create(Ogre::PF_BYTE_RGB, stored->getWidth(), stored->getHeight());
        stored->getBuffer(0, 0)->blitToMemory(top.getPixelBox());
        const std::string driverMade = "KestrinCubeDriverMipmaps";
        const Ogre::TexturePtr generated = textures.loadImage(
            driverMade, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME, top,
            Ogre::TEX_TYPE_2D, int(mipmaps));
        ASSERT_NE(loadLine(log, driverMade).find("hardware generated mipmaps"), std::string::npos)
            << loadLine(log, driverMade);

        for (Ogre::uint32 mipmap = 0; mipmap <= mipmaps; ++mipmap)
            EXPECT_TRUE(levelBytes(stored, mipmap) == levelBytes(generated, mipmap))
                << "level " << mipmap << " differs from the driver's";
    }
}

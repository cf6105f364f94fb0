// The benchmark's views in plain C++ against the engine's camera placed from them: the same
// view-projection, the same cubes inside the frustum; and what each view holds of the field.
#include "field/ViewCamera.h"
#include "views/FieldView.h"

#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
    struct ViewCase
    {
        ViewKind kind;
        double share;
        int side;
        int width;
        int height;
    };

    void PrintTo(const ViewCase& c, std::ostream* out)
    {
        *out << viewName(c.kind) << " share " << c.share << " side " << c.side << " window " << c.width << "x"
             << c.height;
    }

    // A root with no render system, its buffers in memory: enough for a scene manager and its
    // camera's matrices and frustum.
    class EngineCamera
    {
    public:
        EngineCamera()
        {
            logs.createLog("FieldViewTest.log", true, false, true);
            buffers = std::make_unique<Ogre::DefaultHardwareBufferManager>();
            root = std::make_unique<Ogre::Root>("", "", "");
            Ogre::MaterialManager::getSingleton().initialise();
            camera = root->createSceneManager()->createCamera("ViewTest");
        }

        ~EngineCamera()
        {
            root.reset();
            buffers.reset();
        }

        Ogre::Camera* camera;

    private:
        Ogre::LogManager logs;
        std::unique_ptr<Ogre::DefaultHardwareBufferManager> buffers;
        std::unique_ptr<Ogre::Root> root;
    };

    class FieldViewTest : public ::testing::TestWithParam<ViewCase>
    {
    };

    // The fixed view is the deliverable's own pose, placed by its own calls; the others by the
    // benchmark's placeCamera.
    TEST_P(FieldViewTest, EngineCameraHasTheSameMatricesAndCubesInView)
    {
        const ViewCase& c = GetParam();
        const FieldView view = makeFieldView({c.kind, c.share}, c.side, c.width, c.height);
        EngineCamera engine;
        Ogre::Camera& camera = *engine.camera;
        camera.setAspectRatio(Ogre::Real(c.width) / Ogre::Real(c.height));
        if (c.kind == ViewKind::Fixed)
        {
            camera.setNearClipDistance(0.1f);
            camera.setFarClipDistance(300.0f);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            camera.setPosition(Ogre::Vector3(0, 1, -1));
            camera.lookAt(Ogre::Vector3(0, 0, 0));
#pragma GCC diagnostic pop
        }
        else
            placeCamera(camera, view);

        const Ogre::Matrix4 engineMatrix = camera.getProjectionMatrix() * camera.getViewMatrix();
        const Matrix plain = view.viewProjection();
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
            {
                const float expected = float(engineMatrix[size_t(row)][size_t(column)]);
                EXPECT_NEAR(plain[size_t(column * 4 + row)], expected, 1e-4f * std::max(1.0f, std::abs(expected)))
                    << "row " << row << ", column " << column;
            }

        long engineSeen = 0;
        for (int i = 0; i < c.side; ++i)
            for (int j = 0; j < c.side; ++j)
            {
                const Vector3f centre = cubeCentre(i, j);
                engineSeen += camera.isVisible(
                    Ogre::Sphere(Ogre::Vector3(centre[0], centre[1], centre[2]), cubeRadius()));
            }
        EXPECT_EQ(cubesInView(view, c.side), engineSeen);
    }

    INSTANTIATE_TEST_SUITE_P(Views, FieldViewTest,
                             ::testing::Values(ViewCase{ViewKind::Fixed, 0, 250, 1280, 720},
                                               ViewCase{ViewKind::Fixed, 0, 50, 640, 720},
                                               ViewCase{ViewKind::Whole, 0, 250, 1280, 720},
                                               ViewCase{ViewKind::Whole, 0, 7, 300, 900},
                                               ViewCase{ViewKind::Partial, 0.25, 250, 1280, 720},
                                               ViewCase{ViewKind::Partial, 0.6, 40, 500, 700},
                                               ViewCase{ViewKind::Partial, 1, 100, 1280, 720}));

    // What each view holds, counted by its own planes: the deliverable's camera a handful of
    // cubes near the corner, the whole view every cube at any side and window shape, the partial
    // view its share and at most one more row across the view.
    TEST(FieldViewHoldsTest, EachViewHoldsWhatItSays)
    {
        EXPECT_LT(cubesInView(makeFieldView({ViewKind::Fixed, 0}, 250, 1280, 720), 250), 30);
        for (int side : {1, 2, 50, 250, 1000})
            for (const auto& [width, height] : {std::pair{1280, 720}, {720, 1280}, {1, 1}, {16384, 1}, {1, 16384}})
                EXPECT_EQ(cubesInView(makeFieldView({ViewKind::Whole, 0}, side, width, height), side),
                          long(side) * side)
                    << "side " << side << ", window " << width << "x" << height;
        for (int side : {1, 20, 250})
            for (double share : {0.001, 0.25, 0.5, 1.0})
            {
                const long cubes = long(side) * side;
                const long seen = cubesInView(makeFieldView({ViewKind::Partial, share}, side, 1280, 720), side);
                EXPECT_GE(seen, std::max(1L, long(std::ceil(share * double(cubes)))))
                    << "side " << side << ", share " << share;
                EXPECT_LE(seen, std::min(cubes, long(std::ceil(share * double(cubes))) + side))
                    << "side " << side << ", share " << share;
            }
    }
}

// Writes the binary media the benchmark needs (the instanced cube mesh and its texture) with the
// engine's own serialisers, so nothing binary lives in the repository.
//
// Usage: MediaWriter <stage-media-dir>

#include <Ogre.h>
#include <OgreDefaultHardwareBufferManager.h>
#include <OgreMeshSerializer.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

namespace
{
const char* const kCubeMaterial = "Examples/Instancing/HWBasic/Cube";

// Thrown with the path of the file that could not be produced, so main() can name it.
struct WriteError
{
    std::string path;
    std::string reason;
};

void makeDir(const std::filesystem::path& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        throw WriteError{dir.string(), "cannot create directory: " + ec.message()};
}

// Unit cube centred at the origin. Every face has its own four vertices so that normals stay
// flat and each face gets the full 0..1 texture square.
Ogre::MeshPtr buildCube()
{
    using Ogre::Vector3;

    struct Face
    {
        Vector3 n, u, v;  // outward normal and the in-plane axes, u x v == n (counter-clockwise)
    };
    const Face faces[6] = {
        {Vector3::UNIT_X, Vector3::NEGATIVE_UNIT_Z, Vector3::UNIT_Y},
        {Vector3::NEGATIVE_UNIT_X, Vector3::UNIT_Z, Vector3::UNIT_Y},
        {Vector3::UNIT_Y, Vector3::UNIT_X, Vector3::NEGATIVE_UNIT_Z},
        {Vector3::NEGATIVE_UNIT_Y, Vector3::UNIT_X, Vector3::UNIT_Z},
        {Vector3::UNIT_Z, Vector3::UNIT_X, Vector3::UNIT_Y},
        {Vector3::NEGATIVE_UNIT_Z, Vector3::NEGATIVE_UNIT_X, Vector3::UNIT_Y},
    };
    // Corner offsets along (u, v) and their texture coordinates; image rows run top-down.
    const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

    const size_t kVertexCount = 24, kIndexCount = 36, kFloatsPerVertex = 8;
    float vertices[kVertexCount * kFloatsPerVertex];
    uint16_t indices[kIndexCount];

    float* out = vertices;
    for (int f = 0; f < 6; ++f)
    {
        const Face& face = faces[f];
        if (!face.u.crossProduct(face.v).positionEquals(face.n))
            throw WriteError{"Cube_d.mesh", "face winding is not counter-clockwise"};
        for (int c = 0; c < 4; ++c)
        {
            Vector3 p = (face.n + face.u * corner[c][0] + face.v * corner[c][1]) * 0.5f;
            *out++ = p.x; *out++ = p.y; *out++ = p.z;
            *out++ = face.n.x; *out++ = face.n.y; *out++ = face.n.z;
            *out++ = uv[c][0]; *out++ = uv[c][1];
        }
        const uint16_t base = static_cast<uint16_t>(f * 4);
        const uint16_t tri[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < 6; ++i)
            indices[f * 6 + i] = static_cast<uint16_t>(base + tri[i]);
    }

    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(
        "Cube_d.mesh", Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);

    // Dedicated (not shared) vertex data: instancing clones each sub-mesh's own geometry.
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    // The serialiser writes the name of the material object the sub-mesh holds, so a stand-in
    // with that name has to exist; the real one comes from the material script at run time.
    sub->setMaterial(Ogre::MaterialManager::getSingleton().create(
        kCubeMaterial, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME));
    sub->operationType = Ogre::RenderOperation::OT_TRIANGLE_LIST;

    Ogre::HardwareBufferManager& hbm = Ogre::HardwareBufferManager::getSingleton();
    sub->vertexData = new Ogre::VertexData();
    sub->vertexData->vertexStart = 0;
    sub->vertexData->vertexCount = kVertexCount;
    Ogre::VertexDeclaration* decl = sub->vertexData->vertexDeclaration;
    size_t offset = 0;
    offset += decl->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION).getSize();
    offset += decl->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_NORMAL).getSize();
    offset += decl->addElement(0, offset, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES, 0).getSize();

    Ogre::HardwareVertexBufferSharedPtr vbuf =
        hbm.createVertexBuffer(offset, kVertexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    vbuf->writeData(0, vbuf->getSizeInBytes(), vertices, true);
    sub->vertexData->vertexBufferBinding->setBinding(0, vbuf);

    sub->indexData->indexStart = 0;
    sub->indexData->indexCount = kIndexCount;
    sub->indexData->indexBuffer = hbm.createIndexBuffer(
        Ogre::HardwareIndexBuffer::IT_16BIT, kIndexCount, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY);
    sub->indexData->indexBuffer->writeData(0, sub->indexData->indexBuffer->getSizeInBytes(), indices,
                                           true);

    // Exact bounds (no padding): the scene spacing relies on the cube being exactly one unit.
    mesh->_setBounds(Ogre::AxisAlignedBox(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f), false);
    mesh->_setBoundingSphereRadius(std::sqrt(3.0f) * 0.5f);
    // Only a loaded mesh is unloaded at shutdown, which is what frees its sub-meshes.
    mesh->load();
    return mesh;
}

// The framework asks every texture for five mipmaps. Left to the engine, they would be generated
// on the GPU as the texture loads, which on a software rasteriser first compiles a blit shader:
// about a tenth of a second of every start-up. The texture file carries them instead.
const uint32_t kMipmaps = 5;

// A fine two-pixel checker inside a grid and a dark border. The checker is what makes the
// filtering modes tell apart at distance: unfiltered minification shimmers and moires, trilinear
// fades it to an even tone, anisotropic keeps it crisp on faces seen at a grazing angle.
void fillTopLevel(const Ogre::PixelBox& level)
{
    const uint32_t size = level.getWidth(), kBorder = 4, kGrid = 16;
    for (uint32_t y = 0; y < size; ++y)
    {
        for (uint32_t x = 0; x < size; ++x)
        {
            uint8_t r, g, b;
            const bool border = x < kBorder || y < kBorder || x >= size - kBorder || y >= size - kBorder;
            if (border)
            {
                r = 32; g = 40; b = 64;
            }
            else if (x % kGrid == 0 || y % kGrid == 0)
            {
                r = 224; g = 120; b = 40;
            }
            else if (((x / 2) + (y / 2)) % 2 == 0)
            {
                r = 236; g = 232; b = 216;
            }
            else
            {
                r = 120; g = 136; b = 160;
            }
            uint8_t* p = level.data + (static_cast<size_t>(y) * size + x) * 3;
            // PF_BYTE_RGB is laid out as R, G, B in memory on every platform.
            p[0] = r; p[1] = g; p[2] = b;
        }
    }
}

// Each texel the mean of the 2x2 texels above it, as a driver's own mipmap generation makes it;
// rounded as Mesa's does here (each pair across, then the two results), so that the cubes look as
// they did when the driver made the levels.
void halve(const Ogre::PixelBox& above, const Ogre::PixelBox& level)
{
    const uint32_t size = level.getWidth(), aboveSize = above.getWidth();
    auto mean = [](int a, int b) { return (a + b + 1) / 2; };
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
            for (size_t c = 0; c < 3; ++c)
            {
                auto at = [&](uint32_t ax, uint32_t ay) {
                    return int(above.data[(static_cast<size_t>(ay) * aboveSize + ax) * 3 + c]);
                };
                const int top = mean(at(2 * x, 2 * y), at(2 * x + 1, 2 * y));
                const int bottom = mean(at(2 * x, 2 * y + 1), at(2 * x + 1, 2 * y + 1));
                level.data[(static_cast<size_t>(y) * size + x) * 3 + c] = uint8_t(mean(top, bottom));
            }
}

// DDS is the engine's own format that keeps mipmaps; its codec needs no plug-in.
void fillTexture(Ogre::Image& image)
{
    const uint32_t kSize = 128;
    image.create(Ogre::PF_BYTE_RGB, kSize, kSize, 1, 1, kMipmaps);
    fillTopLevel(image.getPixelBox(0, 0));
    for (uint32_t mip = 1; mip <= kMipmaps; ++mip)
        halve(image.getPixelBox(0, mip - 1), image.getPixelBox(0, mip));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "MediaWriter") << " <stage-media-dir>\n";
        return 2;
    }
    const std::filesystem::path mediaDir = argv[1];
    const std::filesystem::path meshPath = mediaDir / "meshes" / "Cube_d.mesh";
    const std::filesystem::path texturePath = mediaDir / "textures" / "KestrinCube.dds";

    std::string current;  // file being produced, for the error message
    try
    {
        // The engine's log goes to a file next to the tool; the build output stays quiet.
        Ogre::LogManager logManager;
        logManager.createLog("MediaWriter.log", true, false, false);

        // No render system: buffers live in system memory. It must outlive the root, whose
        // shutdown releases the mesh and with it the buffers.
        Ogre::DefaultHardwareBufferManager bufferManager;
        {
            Ogre::Root root("", "", "");

            current = meshPath.string();
            makeDir(meshPath.parent_path());
            Ogre::MeshPtr mesh = buildCube();
            Ogre::MeshSerializer serializer;
            serializer.exportMesh(mesh.get(), current);

            current = texturePath.string();
            makeDir(texturePath.parent_path());
            Ogre::Image image;
            fillTexture(image);
            image.save(current);
        }
    }
    catch (const WriteError& e)
    {
        std::cerr << "MediaWriter: cannot write " << e.path << ": " << e.reason << "\n";
        return 1;
    }
    catch (const Ogre::Exception& e)
    {
        std::cerr << "MediaWriter: cannot write " << current << ": " << e.getDescription() << "\n";
        return 1;
    }
    catch (const std::exception& e)
    {
        std::cerr << "MediaWriter: cannot write " << current << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

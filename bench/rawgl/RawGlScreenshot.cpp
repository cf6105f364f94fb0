#include "RawGlScreenshot.h"

#include <GL/gl.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

void writeScreenshot(const std::string& path, int width, int height)
{
    std::vector<unsigned char> pixels(std::size_t(width) * height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());

    const std::string partial = path + ".partial";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    // GL's rows run bottom-up: a negative stride writes them top-down.
    const std::ptrdiff_t stride = -std::ptrdiff_t(width) * 3;
    if (!png_image_write_to_file(&image, partial.c_str(), 0, pixels.data(), png_int_32(stride), nullptr))
    {
        std::remove(partial.c_str());
        throw std::runtime_error("cannot write the screenshot " + path + ": " + image.message);
    }
    std::filesystem::rename(partial, path);
}

/*
 * Reads the back buffer of the current context into memory, encodes it as PNG there and publishes
 * the bytes in one step.
 */
#include "rawgl/RawGlScreenshot.h"

#include "records/OutputFiles.h"

#include <GL/gl.h>
#include <png.h>

#include <stdexcept>
#include <vector>

void writeScreenshot(const std::string& path, int width, int height)
{
    std::vector<unsigned char> pixels(std::size_t(width) * height * 3);
    // Rows are packed without padding, as the buffer's size assumes: 5 pixels take 15 bytes, where
    // the default alignment of 4 would write 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    // GL's rows run bottom-up: a negative stride writes them top-down.
    const png_int_32 stride = -png_int_32(width) * 3;
    // The first call only measures the encoded picture; the second fills it in.
    png_alloc_size_t size = 0;
    std::string encoded;
    if (png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), stride, nullptr))
    {
        encoded.resize(size);
        if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(), stride, nullptr))
            encoded.clear();
    }
    // An empty string stands for failure of either call, with libpng's reason in image.message.
    if (encoded.empty())
        throw std::runtime_error("cannot encode the screenshot " + path + ": " + image.message);
    encoded.resize(size);
    publishOutput("the screenshot", path, encoded);
}

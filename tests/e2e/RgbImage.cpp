/*
 * Decodes a PNG file with libpng's simplified read API, which converts whatever pixel layout the
 * file has into 8-bit RGB.
 */
#include "RgbImage.h"

#include <png.h>

std::optional<RgbImage> readPng(const std::string& path)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return std::nullopt;
    png.format = PNG_FORMAT_RGB;
    RgbImage image;
    image.width = int(png.width);
    image.height = int(png.height);
    image.bytes.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 asks for rows without padding, the layout RgbImage::at() computes its
    // offsets for.
    if (!png_image_finish_read(&png, nullptr, image.bytes.data(), 0, nullptr))
    {
        png_image_free(&png);
        return std::nullopt;
    }
    return image;
}

#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/Image.h"

struct AVFrame;

namespace gfx {

// How a stored bitmap is turned to be seen upright, in the phone's numbering.
enum class Orientation {
    Up, Down, Left, Right, UpMirrored, DownMirrored, LeftMirrored, RightMirrored
};

// A JPEG's EXIF orientation 1 to 8 as an Orientation; any other value reads as up.
Orientation orientationFromExif(int value);
// The EXIF orientation tag of a JPEG's bytes; 0 when there is none.
int exifOrientation(std::string const& jpeg);

// A decoded picture: premultiplied ARGB words (Cairo's layout), row by row, and how it is to be turned.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
    Orientation orientation = Orientation::Up;
};

// A decoded video frame as opaque ARGB: 8-bit planar YUV of any subsampling, packed YUYV or grey (video's limited
// range unless marked full), or RGB24; nullopt for other formats. Any thread.
std::optional<Picture> pictureFromFrame(AVFrame const* frame);

// A PNG (Cairo) or a JPEG (FFmpeg's decoder, with its EXIF orientation). nullopt when the file is neither or does
// not decode. Any thread.
std::optional<Picture> decodePicture(std::string const& path);

// The picture turned upright and, when its longer side exceeds `maxSide`, shrunk to it (proportions kept): one
// filtered pass into the output size (no full-size copy), the turn taken as the output is read out. Any thread.
Picture scaledUpright(Picture const& picture, int maxSide = 1280);

// PNG output; false when the file cannot be written.
bool writePng(Picture const& picture, std::string const& path);

// The picture as an image the renderer draws (scale 1).
ui::Image toImage(Picture const& picture);

}

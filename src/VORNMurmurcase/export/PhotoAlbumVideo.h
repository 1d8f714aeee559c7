#pragma once
#include <atomic>
#include <string>

#include "foundation/Date.h"
#include "foundation/Status.h"
#include "graphics/Surface.h"

// A record as a video for the photo library: a title picture, that picture as a one-frame H.264 video, and the
// record's audio (AAC) laid under it in an MP4 file.
namespace photoalbum {

constexpr int kPictureSide = 1024;

// Font sizes of the title picture: each text fills a fixed width in the system font, measured at 120 points.
struct TitleFontSizes {
    float name = 0;      // the record's name fills 924 points
    float date = 0;      // its creation date fills 924 points, drawn at name + 20
    float appName = 0;   // the app's name (italic) fills 341.33 points
};
// Main thread (text measurement).
TitleFontSizes titleFontSizes(std::string const& name, std::string const& date, std::string const& appName);

// The creation date as the picture shows it: "yyyy MMM dd' 'HH:mm:ss" in the local time zone.
std::string pictureDate(fnd::Date date);

// The 1024 x 1024 title picture, white on transparent: name, date, the "share.png" symbol, the app's name.
// Main thread.
gfx::Surface titlePicture(std::string const& name, std::string const& date, std::string const& appName);

// Steps of the video, for any one thread. `cancel` is read while they run; a cancelled or failed step removes
// what it wrote and answers a failure ("cancelled" for a cancel).
extern char const* const kCancelled;

// The picture as a one-frame H.264 video (MP4) at `path`, replacing what is there.
fnd::Status writeStillVideo(gfx::Surface const& picture, std::string const& path, std::atomic<bool> const& cancel);

// The still video's picture with the record's audio, encoded to AAC, in a new MP4 at `path`; the picture stays
// on screen as long as the audio lasts.
fnd::Status addAudioToVideo(std::string const& stillVideo, std::string const& audioPath, std::string const& path,
                            std::atomic<bool> const& cancel);

}

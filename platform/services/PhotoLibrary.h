#pragma once
#include <string>

#include "foundation/Status.h"

namespace svc {

// The photo library: a folder of videos, by default "VORN Murmurcase" in the user's videos folder (XDG), or the
// folder in the user default "photoLibraryFolder". The album takes a video that FFmpeg opens with an H.264 video
// stream and an audio stream; a folder that cannot be written refuses it. Any thread.
namespace PhotoLibrary {

constexpr char const* kFolderKey = "photoLibraryFolder";

std::string folder();

bool isVideoCompatibleWithSavedPhotosAlbum(std::string const& path);

// Copies the video into the folder as `name` + ".mp4" ("name 2.mp4", ... when the name is taken; nothing there is
// replaced). The saved file's path in *savedPath.
fnd::Status saveVideo(std::string const& path, std::string const& name, std::string* savedPath = nullptr);

}

}

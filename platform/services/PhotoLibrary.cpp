/*
 * Finds the folder that holds saved videos, checks a file's streams with FFmpeg, and copies files
 * in under a free name. The folder is looked up anew on each call, so a changed user default takes
 * effect at the next save. Saving does not run the stream check; a caller that needs it makes that
 * call first.
 */
#include "services/PhotoLibrary.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

extern "C" {
#include <libavformat/avformat.h>
}

#include "foundation/FileManager.h"
#include "foundation/Locations.h"
#include "foundation/UserDefaults.h"

namespace svc::PhotoLibrary {

namespace {

std::string videosFolder()
{
    return fnd::Locations::userFolder("XDG_VIDEOS_DIR", "Videos");
}

}

std::string folder()
{
    std::string chosen = fnd::UserDefaults::standard().stringForKey(kFolderKey);
    if (!chosen.empty())
        return chosen;
    return videosFolder() + "/VORN Murmurcase";
}

bool isVideoCompatibleWithSavedPhotosAlbum(std::string const& path)
{
    AVFormatContext* ic = nullptr;
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0)
        return false;
    // If the stream information can't be read, both flags stay false and the answer is no, while
    // the opened context is still closed below.
    bool h264 = false, sound = false;
    if (avformat_find_stream_info(ic, nullptr) >= 0) {
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            auto const* par = ic->streams[i]->codecpar;
            h264 = h264 || (par->codec_type == AVMEDIA_TYPE_VIDEO && par->codec_id == AV_CODEC_ID_H264);
            sound = sound || par->codec_type == AVMEDIA_TYPE_AUDIO;
        }
    }
    avformat_close_input(&ic);
    return h264 && sound;
}

fnd::Status saveVideo(std::string const& path, std::string const& name, std::string* savedPath)
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return fnd::Status::failure("Not a file name: " + name, EINVAL);
    std::string const dir = folder();
    if (auto s = fnd::FileManager::createDirectory(dir); !s)
        return s;
    // For "clip" this tries "clip.mp4", then "clip 2.mp4", and ends at "clip 9999.mp4".
    for (int n = 1; n < 10000; ++n) {
        std::string target = dir + "/" + name + (n == 1 ? "" : " " + std::to_string(n)) + ".mp4";
        auto s = fnd::FileManager::copy(path, target, fnd::Replace::No);
        if (s) {
            if (savedPath)
                *savedPath = target;
            return s;
        }
        // Only a taken name is worth another try; other errors go straight back to the caller.
        if (s.code != EEXIST)
            return s;
    }
    return fnd::Status::failure("No free name for " + name, EEXIST);
}

}

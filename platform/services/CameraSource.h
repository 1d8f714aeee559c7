#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "graphics/Picture.h"

namespace svc {

// The camera: the desktop's webcam, a V4L2 device read through FFmpeg's device library on a thread of its own that
// keeps the latest frame. The device is $MURMURCASE_CAMERA, else the user default "cameraDevice", else the first of
// /dev/video0 to /dev/video9 present; "lavfi:GRAPH" reads the pictures an FFmpeg filter graph makes instead (at most
// 30 a second). Made, read and ended on the main thread.
class CameraSource {
public:
    static constexpr char const* kDeviceKey = "cameraDevice";

    // The device to read; "" when there is none (a configured device file that does not exist counts as none).
    static std::string device();
    // Starts reading the device; null, with the reason in `error`, when it cannot be opened.
    static std::unique_ptr<CameraSource> open(std::string const& device, std::string* error = nullptr);
    ~CameraSource();
    CameraSource(CameraSource const&) = delete;
    CameraSource& operator=(CameraSource const&) = delete;

    // The latest frame; null until the first has arrived.
    std::shared_ptr<gfx::Picture const> latestFrame() const;

private:
    struct Input;
    CameraSource();
    void run();

    std::unique_ptr<Input> m_input;
    bool m_paced = false;
    std::atomic<bool> m_stop { false };
    mutable std::mutex m_mutex;
    std::shared_ptr<gfx::Picture const> m_latest;
    std::thread m_thread;
};

}

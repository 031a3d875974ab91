// Screenshots of the Wine session's Xvfb display for end-to-end tests that
// check what is drawn at known pixels, and the lock that makes such tests
// take the display in turn (the lock file is the one every screenshot test
// of the suite holds, so none paints over another's measurement).
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "wine_session.h"

namespace kv::e2e {

struct ScreenShot {
    int width = 0, height = 0;
    std::string rgb;   // 3 bytes a pixel, rows from the top
    bool Is(int x, int y, int r, int g, int b) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height) return false;
        size_t at = (static_cast<size_t>(y) * width + x) * 3;
        return static_cast<uint8_t>(rgb[at]) == r && static_cast<uint8_t>(rgb[at + 1]) == g &&
               static_cast<uint8_t>(rgb[at + 2]) == b;
    }
};

// The whole display, saved at `path` as a binary PPM and read back.
inline ScreenShot TakeScreenShot(const std::string& path)
{
    WineProcess p = WineProcess::start_host(
        {"import", "-display", wine_display(), "-window", "root", "-depth", "8", "ppm:" + path},
        within(std::chrono::seconds(30)));
    p.wait(std::chrono::seconds(30));
    ScreenShot s;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> s.width >> s.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255) {
        ADD_FAILURE() << "screenshot " << path << " is not an 8-bit PPM";
        return ScreenShot{};
    }
    s.rgb.resize(static_cast<size_t>(s.width) * s.height * 3);
    in.read(s.rgb.data(), static_cast<std::streamsize>(s.rgb.size()));
    return s;
}

// Held for a screenshot test's whole run.
class ScreenTurn {
public:
    ScreenTurn()
    {
        fd_ = ::open((std::string(KV_E2E_WORK) + "/screen.lock").c_str(), O_CREAT | O_RDWR, 0644);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~ScreenTurn()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    ScreenTurn(const ScreenTurn&) = delete;
    ScreenTurn& operator=(const ScreenTurn&) = delete;

private:
    int fd_ = -1;
};

}  // namespace kv::e2e

// One frame of a video as a picture, and whether a pixel of it shows a colour: for tests that
// check which part of a recording a layout puts where.
#pragma once

#include <QColor>
#include <QImage>
#include <cstdlib>
#include <string>

#include "support/media_gen.h"

namespace brelvik::testing {

// The frame at `t` seconds, written to `png` on the way.
inline QImage frame_of(const std::string& video, double t, const std::string& png) {
    ffmpeg_make({"-ss", std::to_string(t), "-i", video, "-frames:v", "1", "-update", "1", png});
    return QImage(QString::fromStdString(png));
}

// Whether the pixel is near the colour (each channel within 60).
inline bool near(const QImage& img, int x, int y, QColor c) {
    const QColor p = img.pixelColor(x, y);
    return std::abs(p.red() - c.red()) < 60 && std::abs(p.green() - c.green()) < 60 &&
           std::abs(p.blue() - c.blue()) < 60;
}

}  // namespace brelvik::testing

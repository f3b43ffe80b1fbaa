#pragma once
// A MediaProbe for tests that counts what it is asked to measure: every video measures
// 30 s at 1280 x 720 and gets a small thumbnail, every picture 640 x 480, except files
// whose names contain "broken", which cannot be measured.

#include "library/MediaProbe.h"

#include <QFile>

namespace clipvane::test {

class CountingProbe final : public MediaProbe {
public:
    int videoCalls = 0;
    int pictureCalls = 0;

    int calls() const { return videoCalls + pictureCalls; }

    int probeVideo(const QString& mediaPath, const QString& thumbnailPath,
                   ProbeResult& result) override
    {
        ++videoCalls;
        if (mediaPath.contains(QLatin1String("broken")))
            return -5;
        result = ProbeResult{30.0, 1280, 720, 25.0, 1};
        if (!thumbnailPath.isEmpty()) {
            QFile png(thumbnailPath);
            if (png.open(QIODevice::WriteOnly))
                png.write("png");
        }
        return 0;
    }

    DecodedPicture decodePicture(const QString& path) override
    {
        ++pictureCalls;
        if (path.contains(QLatin1String("broken")))
            return {};
        return {true, QImage(), 640, 480};
    }
};

} // namespace clipvane::test

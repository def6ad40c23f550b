#include "framework/graphics/image/Image.h"

#include <climits>

namespace Vant {

namespace {

// A resource list may name delays whose sum an int cannot hold; the
// animation then simply lasts as long as an int can say.
int Saturated(long long v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

}  // namespace

void ImageAnimation::Compute(int numCels, int beginDelay, int endDelay) {
    numFrames = numCels < 1 ? 1 : numCels;
    if (frameDelay < 1) frameDelay = 1;
    if (type == PingPong && numFrames > 1) {
        frameMap.clear();
        for (int i = 0; i < numFrames; ++i) frameMap.push_back(i);
        for (int i = numFrames - 2; i >= 1; --i) frameMap.push_back(i);
    }
    if (!frameMap.empty()) numFrames = static_cast<int>(frameMap.size());
    if (beginDelay > 0) {
        if (perFrameDelay.empty()) perFrameDelay.resize(1);
        perFrameDelay[0] = beginDelay;
    }
    if (endDelay > 0) {
        if (perFrameDelay.size() < static_cast<size_t>(numFrames)) perFrameDelay.resize(numFrames, 0);
        perFrameDelay[numFrames - 1] = endDelay;
    }
    if (!perFrameDelay.empty()) {
        perFrameDelay.resize(numFrames, 0);
        long long total = 0;
        for (int& d : perFrameDelay) {
            if (d < 1) d = frameDelay;
            total += d;
        }
        totalDuration = Saturated(total);
    } else {
        totalDuration = Saturated(static_cast<long long>(numFrames) * frameDelay);
    }
    if (!frameMap.empty()) frameMap.resize(numFrames, 0);
}

}  // namespace Vant

// The tests' way into the bit reader's and writer's state of a frame.
#pragma once

#include "coding/MpegFrame.h"

namespace nax {

struct TMPEGFrameTestPeer {
    static int32_t& WritePos(TMPEGFrame& f) { return f.WritePos; }
    static uint16_t& ReadIndex(TMPEGFrame& f) { return f.ReadIndex; }
    static uint16_t& BitsLeft(TMPEGFrame& f) { return f.BitsLeft; }
    static uint16_t& BitCache(TMPEGFrame& f) { return f.BitCache; }
    static int32_t& BodyLength(TMPEGFrame& f) { return f.BodyLength; }
};

} // namespace nax

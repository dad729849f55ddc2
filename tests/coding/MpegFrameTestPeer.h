// The tests' way into a frame's state: its body, level word and header as
// writable fields, and the bit reader's and writer's state.
#pragma once

#include "coding/MpegFrame.h"

namespace nax {

struct TMPEGFrameTestPeer {
    static uint8_t (&Body(TMPEGFrame& f))[TMPEGFrame::BodySize] { return f.Body; }
    static uint16_t& Level(TMPEGFrame& f) { return f.Level; }
    static int32_t& WritePos(TMPEGFrame& f) { return f.WritePos; }
    static uint16_t& ReadIndex(TMPEGFrame& f) { return f.ReadIndex; }
    static uint16_t& BitsLeft(TMPEGFrame& f) { return f.BitsLeft; }
    static uint16_t& BitCache(TMPEGFrame& f) { return f.BitCache; }
    static int32_t& BodyLength(TMPEGFrame& f) { return f.BodyLength; }
};

} // namespace nax

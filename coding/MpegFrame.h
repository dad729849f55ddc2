// One coded frame: its 4-byte header, its body and the bit reader and
// writer that move it between the stored layout and CodingTables.
#pragma once

#include <cstdint>

#include "coding/CodingTables.h"
#include "platform/FileStream.h"
#include "platform/UserInterface.h"
#include "track/FrameFormat.h"

namespace nax {

class TMPEGStream;

class TZelkHeader {
public:
    TZelkHeader() = default;
    virtual ~TZelkHeader() = default;

    bool IsValid() const;
    int Mode() const;              // two high bits of Bytes[3]
    int SamplingFrequency() const; // bits 3..2 of Bytes[2]
    bool Padding() const;          // bit 1 of Bytes[2]
    int32_t FrameSize() const;     // 384, 416, 420, 576 or 0
    // Asks for 4 bytes; if none arrive, all four bytes become 0. A read of 1
    // to 3 bytes overwrites only those.
    void ReadFrom(TStream& stream);
    virtual void WriteTo(TStream& stream);
    void SetBytes(const uint8_t bytes[4]);

    uint8_t Bytes[4] = {NewHeaderBytes[0], NewHeaderBytes[1], NewHeaderBytes[2], NewHeaderBytes[3]};
    bool FixedSize = false;
};

class TMPEGFrame {
public:
    TMPEGFrame(CodingTables& tables, TUserInterface& ui);
    ~TMPEGFrame() = default;
    TMPEGFrame(const TMPEGFrame&) = delete;
    TMPEGFrame& operator=(const TMPEGFrame&) = delete;

    // Reads one frame into Header, Body and CodingTables; the caller tests
    // IsValid afterwards. Raises Exception "Invalid MPEG frame read" for a
    // short body or a reserved sampling frequency. A frame carrying the
    // forbidden allocation code 15 reads as a silent frame and stays valid.
    void ReadFrom(TStream& stream);
    bool IsValid() const { return Header.IsValid(); }
    // Packs CodingTables and writes the frame to a track being written:
    // Pack, then WritePacked.
    void WriteTo(TMPEGStream& stream);
    // Packs CodingTables into Body, and the header of a written frame into
    // Header, without writing anything.
    void Pack();
    // Writes the frame as packed: the header through Write, the body and
    // the level word through WriteFrame.
    void WritePacked(TMPEGStream& stream);
    // Takes the body and level word another frame packed, to write them
    // with WritePacked.
    void SetPacked(const uint8_t body[WrittenBodyLength], uint16_t level);
    void SetHeaderBytes(const uint8_t bytes[4]) { Header.SetBytes(bytes); }

    // The bit reader (n 1..16). Never reads past the body bytes read for
    // this frame: missing bits read as zero.
    uint16_t ReadBits(int n);
    // The bit writer: the n high bits of value, bit 15 first.
    void WriteBits(int n, uint16_t value);

    // Bits the writer has put into Body so far.
    int32_t GetWritePos() const { return WritePos; }

    // What the engine's runs read of the frame: its header, its body (the
    // bytes after the header, BodySize of them) and its level word.
    static constexpr int BodySize = 572;
    const TZelkHeader& GetHeader() const { return Header; }
    const uint8_t* GetBody() const { return Body; }
    uint16_t GetLevel() const { return Level; }
    // The encoder sets the level word from the filter's peak levels before
    // the frame is written; reading a frame leaves it unchanged.
    void SetLevel(uint16_t level) { Level = level; }

private:
    // The tests look at the frame's state through this.
    friend struct TMPEGFrameTestPeer;

    // The frame's shared tables (the decoder, the encoder and the allocator
    // share the same instance), its user interface, its body, its level
    // word and its header.
    CodingTables& Tables;
    TUserInterface& UI;
    uint8_t Body[BodySize] = {};
    uint16_t Level = 0;
    TZelkHeader Header;

    // Scale factors and sample codes of a body just read, as ReadBits would
    // read them, and the reader's state after them.
    void ReadBody();

    // The bit writer's and the bit reader's state.
    int32_t WritePos = 0;
    uint16_t ReadIndex = 0;
    uint16_t BitsLeft = 0;
    uint16_t BitCache = 0;
    // Body bytes delivered for the current frame; the reader stops there.
    int32_t BodyLength = 0;
};

} // namespace nax

// The desktop program's texts that change while it runs — its message
// boxes, the status bar, the label rows and the dialogs' titles and filters
// — under one name each; and the two choices of the Wave Format dialog
// that the main window reads back. The captions of the controls and the
// menu items stand once each where the window is built.
#pragma once

namespace nax::AppMessages {

// Message boxes of the main window.
inline constexpr const char* StopQuestion = "Is it OK to stop conversion?";
inline constexpr const char* CloseQuestion = "Stop current conversion and close NAX2WAV?";
inline constexpr const char* ExtensionQuestion =
    "You cannot change the extension name, correct the extension part of the name?";
inline constexpr const char* ReadyQuestion = "Ready for conversion, Start it? ";
inline constexpr const char* BatchFinished = "Finished";

// Status bar.
inline constexpr const char* StatusPrefix = "Status: ";
inline constexpr const char* StatusInitialising = "Status: Initialising";
inline constexpr const char* FrameIdle = "Frame:";
inline constexpr const char* FramePrefix = "Frame: ";
inline constexpr const char* TimePrefix = "Rem Time: ";
inline constexpr const char* TimeIdle = "Rem Time: 00:00:00";
inline constexpr const char* NoTime = "00:00:00";
inline constexpr const char* SelectedPrefix = "Selected: ";

// The label rows.
inline constexpr const char* PathNew = "  New: ";
inline constexpr const char* TrackLengthOpen = "   [ Track length: ";
inline constexpr const char* ConversionLengthOpen = "   [ Conversion length: ";
inline constexpr const char* LengthClose = " ]";
inline constexpr const char* WaveFormatOpen = "  [ ";
inline constexpr const char* WaveFormatClose = " ]";
inline constexpr const char* WaveFileIn = "Wave file in:  ";
inline constexpr const char* WaveFileInClose = " mode";
inline constexpr const char* TrackUsingAdaptive = "NAX track using: High presision conversion ";
inline constexpr const char* TrackUsingFixed = "NAX track using: Standard conversion ";

// Dialogs.
inline constexpr const char* OpenTitle = "Open Track or Wave";
inline constexpr const char* OpenFilter =
    "Tracks And Waves|*.TRK;*.WAV|NAX Tracks [*.TRK]|*.TRK|Wave Files [*.WAV]|*.WAV";
inline constexpr const char* SaveTitle = "New  name dialog";

// The Wave Format dialog's items that choose 16 bits and stereo.
inline constexpr const char* Bits16 = "16 Bits";
inline constexpr const char* Bits8 = "8 Bits";
inline constexpr const char* Stereo = "Stereo";
inline constexpr const char* Mono = "Mono";

} // namespace nax::AppMessages

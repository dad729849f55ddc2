// The companion application's settings: where it keeps its audio files.
// Read once at start-up for the open dialog's first folder.
#pragma once

#include <string>

namespace nax {

// The Windows directory of this platform: $NAX2WAV_WINDIR when set,
// otherwise drive_c/windows of the Wine prefix ($WINEPREFIX, else ~/.wine)
// when it exists, otherwise empty. Given without a trailing '/'.
std::string WindowsDirectory();

// The Wine prefix ($WINEPREFIX, else ~/.wine), without a trailing '/'.
std::string WinePrefix();

// The value of key in section of an INI file, both found without regard to
// case as the system does; def when the file, section or key is missing.
std::string IniReadString(const std::string& fileName, const std::string& section, const std::string& key,
                          const std::string& def);

// A DOS path ("D:\AUDIO") mapped through the Wine prefix's dosdevices when
// that drive is mapped there; anything else as it stands.
std::string MapDosPath(const std::string& path, const std::string& winePrefix);

// The settings file of the directory dir: dir + "/VANTOR.INI", or dir +
// "VANTOR.INI" when dir ends in '/' already (the root).
std::string VantorIniName(const std::string& dir);

// AudioDirectory of section Options in VANTOR.INI of the directory dir
// (found without regard to case); a directory ending in '/', such as the
// root, gets no second one. Empty when there is no such file or key.
std::string ReadAudioDirectory(const std::string& dir);

} // namespace nax

// The remaining time of a run written in the user's long time format, as
// the status bar shows it.
#pragma once

#include <cstdint>
#include <string>

class QLocale;

namespace nax {

// The parts of a long time format that matter for the status bar.
struct TLongTimeFormat {
    std::string Separator = ":";
    bool LeadingZeroHour = true;
    bool TwelveHour = false;
    std::string MorningDesignator; // emptied by the status bar for good
    std::string EveningDesignator = "PM";
};

// Reads the format from a locale's long time format ("HH:mm:ss t",
// "h:mm:ss AP t", "H.mm.ss" ...).
TLongTimeFormat LongTimeFormatOf(const QLocale& locale);
TLongTimeFormat LongTimeFormatOf(const std::string& qtFormat, const std::string& am, const std::string& pm);

// The time of day hours:minutes:seconds in the format: hour with or without
// leading zero, 24-hour clock, or 12-hour clock followed by a blank and the
// designator. Two-digit minutes and seconds.
std::string FormatTimeOfDay(int hours, int minutes, int seconds, const TLongTimeFormat& format);

// The status bar's remaining time from the milliseconds spent so far, the
// frames done and the input's length: the frames left times the elapsed
// time over the frames done, in whole seconds (64-bit, truncating).
// "00:00:00" when nothing is processed yet or the time cannot be formed
// (24 hours or more, negative); a text beginning with "12" has those two
// characters replaced by "00".
std::string RemainingTimeText(int32_t elapsed, int32_t processed, int32_t frameMax, const TLongTimeFormat& format);

} // namespace nax

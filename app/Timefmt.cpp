#include "app/Timefmt.h"

#include <QLocale>

#include "app/AppMessages.h"

namespace nax {

namespace {

// 32-bit signed arithmetic that wraps as the original's integers do.
int32_t Wrap32(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

std::string TwoDigits(int v)
{
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

} // namespace

TLongTimeFormat LongTimeFormatOf(const std::string& f, const std::string& am, const std::string& pm)
{
    TLongTimeFormat format;
    format.MorningDesignator = am;
    format.EveningDesignator = pm.empty() ? std::string("PM") : pm;
    size_t h = f.find_first_of("hH");
    if (h != std::string::npos) {
        size_t end = h;
        while (end < f.size() && f[end] == f[h])
            ++end;
        format.LeadingZeroHour = end - h >= 2;
        // Qt writes a 12-hour clock as "h" together with an AM/PM mark;
        // "H", or "h" without the mark, is the 24-hour clock.
        format.TwelveHour = f[h] == 'h' && f.find_first_of("aA") != std::string::npos;
        size_t m = f.find('m', end);
        if (m != std::string::npos && m > end) {
            std::string sep = f.substr(end, m - end);
            // Quoted literals ("HH'h'mm") lose their quotes.
            std::string clean;
            for (char c : sep)
                if (c != '\'')
                    clean += c;
            format.Separator = clean;
        }
    }
    return format;
}

TLongTimeFormat LongTimeFormatOf(const QLocale& locale)
{
    return LongTimeFormatOf(locale.timeFormat(QLocale::LongFormat).toStdString(), locale.amText().toStdString(),
                            locale.pmText().toStdString());
}

std::string FormatTimeOfDay(int hours, int minutes, int seconds, const TLongTimeFormat& format)
{
    int h = hours;
    if (format.TwelveHour) {
        h = hours % 12;
        if (h == 0)
            h = 12;
    }
    std::string text = format.LeadingZeroHour ? TwoDigits(h) : std::to_string(h);
    text += format.Separator + TwoDigits(minutes) + format.Separator + TwoDigits(seconds);
    if (format.TwelveHour)
        text += " " + (hours < 12 ? format.MorningDesignator : format.EveningDesignator);
    return text;
}

std::string RemainingTimeText(int32_t elapsed, int32_t processed, int32_t frameMax, const TLongTimeFormat& format)
{
    const std::string none = AppMessages::NoTime;
    if (processed <= 0)
        return none;
    // The time per frame is the elapsed time over the frames done, kept as
    // that ratio: a frame takes well under a millisecond, and whole
    // milliseconds per frame would make every remaining time zero.
    const int64_t framesLeft = Wrap32(static_cast<int64_t>(frameMax) - processed);
    if (framesLeft < 0 || elapsed < 0)
        return none;
    const int64_t left = framesLeft * elapsed / processed / 1000;
    if (left >= 24 * 3600)
        return none;
    const int32_t s = static_cast<int32_t>(left);
    const int32_t hours = s / 3600;
    const int32_t minutes = (s % 3600) / 60;
    const int32_t seconds = s % 60;
    if (hours >= 24)
        return none;
    TLongTimeFormat f = format;
    f.MorningDesignator.clear();
    std::string text = FormatTimeOfDay(hours, minutes, seconds, f);
    if (text.compare(0, 2, "12") == 0)
        text.replace(0, 2, "00");
    return text;
}

} // namespace nax

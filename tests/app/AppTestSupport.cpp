/*
 * Backs the window tests with scripted answers and with files made on the spot. OpenDialog and
 * ShowModal take the front answer of their queue; when it is empty they note the question in
 * Unanswered and act as if the user had cancelled. MakeTrack chains WriteWave and a converter run,
 * and CompleteWaveDataSize judges the WAVE file a conversion left behind.
 */
#include "AppTestSupport.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include <QCoreApplication>
#include <QDialog>

#include "LittleEndian.h"
#include "TestSupport.h"
#include "engine/Zelkcon.h"

namespace apptest {

using nax::TModalResult;

std::optional<std::string> TScriptedUI::SaveDialogTitled(const nax::TSaveDialogRequest& request,
                                                         const std::string& title)
{
    return AnswerSave(request, title);
}

std::vector<std::string> TScriptedUI::OpenDialog(const nax::TOpenDialogRequest& request)
{
    OpenRequests.push_back(request);
    if (OpenAnswers.empty()) {
        Unanswered.push_back("open dialog");
        return {};
    }
    auto a = OpenAnswers.front();
    OpenAnswers.pop_front();
    return a;
}

TModalResult TScriptedUI::ShowModal(QDialog& dialog)
{
    if (ModalAnswers.empty()) {
        Unanswered.push_back("form " + dialog.objectName().toStdString());
        return TModalResult::mrCancel;
    }
    auto a = ModalAnswers.front();
    // Taken off the queue before it runs, so a form shown from inside the answer meets the next
    // answer and not this one again.
    ModalAnswers.pop_front();
    return a(dialog);
}

void TScriptedUI::PumpEvents()
{
    QCoreApplication::processEvents();
}

TForms::TForms() : MainFrm(UI, {naxtest::CoefficientFile()})
{
    // Done in the body because both dialogs are declared after MainFrm and do not exist yet while
    // it is being constructed.
    MainFrm.AttachForms(Z2WAbout, OptWaveDlg);
    // Plenty of room on every drive unless a test says otherwise.
    MainFrm.ZelkConvertor.FreeBytesQuery = [](const std::string&) { return int64_t(1) << 50; };
}

std::string TempDir(const std::string& hint)
{
    return naxtest::MakeTempDir("app-" + hint);
}

namespace {

// Writes the low bytes of v, lowest first, as WAVE files need: 0x1234 in 2 bytes becomes 34 12.
void Put(std::ofstream& out, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Answers mrYes to each box, so a question during MakeTrack's encoding does not hold it up.
class TQuietUI : public nax::TUserInterface {
public:
    nax::TModalResult MessageDlg(const std::string& message, nax::TMsgDlgType, nax::TMsgDlgButtons) override
    {
        Shown.push_back(message);
        return nax::TModalResult::mrYes;
    }
    std::optional<std::string> SaveDialog(const nax::TSaveDialogRequest&) override { return std::nullopt; }
    void ProcessMessages() override {}
    void MessageBeep() override {}
    std::vector<std::string> Shown;
};

} // namespace

// For 2 channels, 16 bits and 3 frames: 1152 samples of 4 bytes give 4608 data bytes and a file of
// 4652. The sample count is a multiple of 384, so the data size is even and needs no pad byte.
void WriteWave(const std::string& path, int channels, int rate, int bits, int frames)
{
    const uint32_t samples = static_cast<uint32_t>(frames) * 384u;
    const uint32_t block = static_cast<uint32_t>(channels * bits / 8);
    const uint32_t data = samples * block;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write("RIFF", 4);
    Put(out, 36 + data, 4);
    out.write("WAVEfmt ", 8);
    Put(out, 16, 4);
    Put(out, 1, 2);
    Put(out, static_cast<uint32_t>(channels), 2);
    Put(out, static_cast<uint32_t>(rate), 4);
    Put(out, static_cast<uint32_t>(rate) * block, 4);
    Put(out, block, 2);
    Put(out, static_cast<uint32_t>(bits), 2);
    out.write("data", 4);
    Put(out, data, 4);
    for (uint32_t n = 0; n < samples; ++n) {
        // The amplitudes add up to at most 0.5, so neither sample width overflows; 8-bit samples
        // are unsigned and swing around 128.
        double v = 0.4 * std::sin(2 * M_PI * 440.0 * n / rate) + 0.1 * std::sin(2 * M_PI * 3000.0 * n / rate);
        for (int c = 0; c < channels; ++c) {
            if (bits == 16)
                Put(out, static_cast<uint16_t>(static_cast<int16_t>(std::lrint(v * 32767))), 2);
            else
                Put(out, static_cast<uint32_t>(128 + std::lrint(v * 127)), 1);
        }
    }
}

std::string MakeTrack(const std::string& dir, const std::string& stem, int frames)
{
    // The suffix keeps the source apart from stem.WAV, the name tests expect a decoding to
    // produce.
    const std::string wave = dir + stem + "-source.WAV";
    const std::string track = dir + stem + ".TRK";
    WriteWave(wave, 2, 44100, 16, frames);
    TQuietUI ui;
    nax::TZelkConvertor c(ui, {naxtest::CoefficientFile()});
    c.SetConvertorMode(nax::cmEncoding);
    c.SetWaveName(wave);
    c.SetTrackName(track);
    c.Encode();
    std::filesystem::remove(wave);
    return track;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    return naxtest::ReadFile(path);
}

bool Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

int64_t CompleteWaveDataSize(const std::string& path)
{
    std::vector<uint8_t> b = ReadBytes(path);
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 36, b.begin() + 40) != "data")
        return -1;
    if (naxtest::U32(b, 4) != b.size() - 8)
        return -1;
    uint32_t data = naxtest::U32(b, 40);
    // An odd data size is followed by one pad byte: 5 data bytes make a file of 50.
    if (b.size() != 44 + data + (data & 1))
        return -1;
    return data;
}

} // namespace apptest

// The Wave Format dialog: the sample format of the WAVE files decoding
// writes. A form with no code of its own; the main window fills it in and
// reads it back.
#pragma once

#include <QDialog>

class QPushButton;

namespace nax {

class TRadioGroup;

class TOptWaveDlg : public QDialog {
public:
    explicit TOptWaveDlg(QWidget* parent = nullptr);

    TRadioGroup* BitSampRadio;
    TRadioGroup* ChanRadio;
    QPushButton* BitBtn1; // OK
    QPushButton* BitBtn2; // Cancel
};

} // namespace nax

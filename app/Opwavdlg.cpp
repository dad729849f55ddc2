/*
 * Builds the fixed-size dialog for choosing 16 or 8 bits per sample and stereo or mono. The
 * buttons only end it as accepted or rejected; the choice stays in the two radio groups, for the
 * caller to read.
 */
#include "app/Opwavdlg.h"

#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "app/AppMessages.h"
#include "app/Controls.h"

namespace nax {

// CustomizeWindowHint drops the default title bar buttons, so only those named here appear.
// Closing by the title bar or Esc rejects, as Cancel does.
TOptWaveDlg::TOptWaveDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("OptWaveDlg"));
    setWindowTitle(QStringLiteral("Wave Format"));
    setFont(FormFont(8, true));
    // The controls sit at fixed coordinates within this size: Cancel ends at 140 + 77 = 217 of 237
    // across and 107 + 27 = 134 of 149 down.
    setFixedSize(237, 149);
    BitSampRadio = new TRadioGroup(this, QStringLiteral("BitSampRadio"), QStringLiteral("Bits/Sample"),
                                   {QString::fromLatin1(AppMessages::Bits16), QString::fromLatin1(AppMessages::Bits8)}, 16, 12, 100, 80);
    ChanRadio = new TRadioGroup(this, QStringLiteral("ChanRadio"), QStringLiteral("Channels"),
                                {QString::fromLatin1(AppMessages::Stereo), QString::fromLatin1(AppMessages::Mono)}, 124, 12, 100, 80);
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(30, 107, 77, 27);
    // Enter accepts the dialog unless another button has the focus.
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(140, 107, 77, 27);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // Centred on the screen.
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

} // namespace nax

/*
 * Builds the About box in its constructor at fixed pixel positions, without a layout. The picture,
 * the text panel and the button each sit inside a sunken frame, and the labels are children of the
 * panel, so their positions count from its corner. Every widget has a parent, and Qt deletes it
 * with that parent.
 */
#include "app/Z2about.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "app/Controls.h"
#include "app/Pictures.h"

namespace nax {

namespace {

QFrame* MakeBevel(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameStyle(QFrame::Box | QFrame::Sunken);
    f->setGeometry(left, top, width, height);
    return f;
}

// A label from its place to the right edge of its panel.
TLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const QString& caption)
{
    // Reads the parent's width at the time of the call, so the panel must have its size before its
    // labels are made: 149 - 8 gives 141 pixels.
    return new TLabel(parent, QString::fromLatin1(name), left, top, parent->width() - left, 17, caption);
}

} // namespace

TZ2WAbout::TZ2WAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("Z2WAbout"));
    setWindowTitle(QStringLiteral("About NAX to Wave"));
    setFixedSize(345, 145);
    FormCreate();
    Bevel1 = MakeBevel(this, "Bevel1", 4, 8, 173, 129);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 8, 165, 126);
    Image1->setPixmap(AboutPicture());
    Bevel2 = MakeBevel(this, "Bevel2", 180, 8, 157, 65);
    Bevel3 = MakeBevel(this, "Bevel3", 180, 80, 157, 57);
    // Lies 4 pixels inside Bevel2 on all sides. Later siblings are stacked on top, so contents are
    // created after their frames.
    Panel1 = new TPanel(this, QStringLiteral("Panel1"), 184, 12, 149, 57);
    Panel1->BevelOuter = TBevelCut::bvNone;
    Label1 = MakeLabel(Panel1, "Label1", 8, 0, QStringLiteral("NAX to Wave Converter"));
    Label2 = MakeLabel(Panel1, "Label2", 8, 20, QStringLiteral("Version: 1.0"));
    Label3 = MakeLabel(Panel1, "Label3", 8, 40, QStringLiteral("\u00A9 2026 NAX2WAV team"));
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(212, 92, 89, 33);
    // Lets Enter press the button.
    BitBtn1->setDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

void TZ2WAbout::FormCreate()
{
    // The font is set again in points, so that its pixel height follows the
    // screen while the layout keeps its pixel sizes.
    setFont(FormFont(8, true));
}

} // namespace nax

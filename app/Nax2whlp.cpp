/*
 * Shows HTML help pages from the program's resources in a text browser with its own window. The
 * menu-style calls and the help-context lookup all come down to ShowPage, which loads the page,
 * places the window if it was hidden, and brings it to the front. Back, Forward and the title
 * follow the browser's signals, so links clicked inside a page keep them current too.
 */
#include "app/Nax2whlp.h"

#include <QHBoxLayout>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/Placement.h"

// The help pages live in the resources of the window library; a static
// library's resources are registered by hand.
static void RegisterHelpPages()
{
    // The macro declares an external function, so it must expand outside namespace nax; inside it
    // the name would not link.
    Q_INIT_RESOURCE(nax2wav);
}

namespace nax {

THelpWindow::THelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    RegisterHelpPages();
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("NAX2WAV Help"));
    resize(560, 480);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    ContentsBut = new QToolButton(this);
    ContentsBut->setObjectName(QStringLiteral("ContentsBut"));
    ContentsBut->setText(QStringLiteral("&Contents"));
    BackBut = new QToolButton(this);
    BackBut->setObjectName(QStringLiteral("BackBut"));
    BackBut->setText(QStringLiteral("&Back"));
    ForwardBut = new QToolButton(this);
    ForwardBut->setObjectName(QStringLiteral("ForwardBut"));
    ForwardBut->setText(QStringLiteral("&Forward"));
    bar->addWidget(ContentsBut);
    bar->addWidget(BackBut);
    bar->addWidget(ForwardBut);
    bar->addStretch();
    layout->addLayout(bar);
    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("Browser"));
    Browser->setOpenExternalLinks(false);
    layout->addWidget(Browser);
    // No page has been visited yet; from here on the browser's history signals switch both
    // buttons.
    BackBut->setEnabled(false);
    ForwardBut->setEnabled(false);
    connect(ContentsBut, &QToolButton::clicked, this, [this] { ShowContents(); });
    connect(BackBut, &QToolButton::clicked, Browser, &QTextBrowser::backward);
    connect(ForwardBut, &QToolButton::clicked, Browser, &QTextBrowser::forward);
    connect(Browser, &QTextBrowser::backwardAvailable, BackBut, &QToolButton::setEnabled);
    connect(Browser, &QTextBrowser::forwardAvailable, ForwardBut, &QToolButton::setEnabled);
    connect(Browser, &QTextBrowser::sourceChanged, this,
            [this] { setWindowTitle(QStringLiteral("NAX2WAV Help - ") + Browser->documentTitle()); });
}

// An empty result means the context has no page, which ShowContext turns into the contents page: 3
// gives open.html, 4 gives contents.html.
QString THelpWindow::TopicOf(int context)
{
    switch (context) {
    case 2: return QStringLiteral("file.html");
    case 3: return QStringLiteral("open.html");
    case 5: return QStringLiteral("stop.html");
    case 6: return QStringLiteral("options.html");
    default: return QString();
    }
}

void THelpWindow::ShowPage(const QString& page)
{
    Browser->setSource(QUrl(QStringLiteral("qrc:/help/") + page));
    // Only a hidden window is placed, so one that is already open stays where the user moved it.
    if (!isVisible())
        PlaceBesideOwner();
    show();
    raise();
    activateWindow();
}

void THelpWindow::PlaceBesideOwner()
{
    QWidget* owner = parentWidget();
    if (owner == nullptr)
        return;
    // Placement reckons with outer frames, while resize takes the size without the frame and move
    // takes the frame's corner. With margins of 8 left, right and below and 31 above, 560 x 480
    // goes in as 576 x 519 and is shrunk back the same way.
    const QMargins frame = FrameMarginsOf(this, owner);
    const QRect r = PlaceBeside(owner->frameGeometry(), size().grownBy(frame), AvailableGeometryOf(owner));
    resize(r.size().shrunkBy(frame));
    move(r.topLeft());
}

void THelpWindow::ShowContents()
{
    ShowPage(QStringLiteral("contents.html"));
}

void THelpWindow::ShowHelpOnHelp()
{
    ShowPage(QStringLiteral("howto.html"));
}

void THelpWindow::ShowContext(int context)
{
    QString page = TopicOf(context);
    ShowPage(page.isEmpty() ? QStringLiteral("contents.html") : page);
}

// The window is only hidden, so its page and history survive until the next call that shows it.
void THelpWindow::Quit()
{
    hide();
}

QString THelpWindow::CurrentPage() const
{
    return Browser->source().toString();
}

} // namespace nax

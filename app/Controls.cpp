/*
 * Widgets placed at fixed pixel positions: labels, panels and gauges paint themselves, while the
 * memo and the radio group build on Qt's own. Setters of the first three store a value and ask for
 * a repaint; captions and gauge progress do so through a TRepaintPacer, which the paintEvent has
 * to tell of each paint. A label's drawn text and font are worked out by Fit when needed, with
 * FitDirty marking them stale. The memo keeps its text in Lines and reloads the document from
 * there.
 */
#include "app/Controls.h"

#include <algorithm>
#include <cstdint>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QRadioButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace nax {

QFont FormFont(int points, bool bold)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(points);
    font.setBold(bold);
    return font;
}

namespace {

// One pixel of bevel around rect, which then shrinks by one pixel.
void Frame3D(QPainter& p, QRect& rect, const QColor& topLeft, const QColor& bottomRight)
{
    p.setPen(topLeft);
    p.drawLine(rect.left(), rect.top(), rect.right(), rect.top());
    p.drawLine(rect.left(), rect.top(), rect.left(), rect.bottom());
    p.setPen(bottomRight);
    p.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
    p.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    rect.adjust(1, 1, -1, -1);
}

// A cut that is neither raised nor lowered draws nothing and leaves rect at its size, so calls in
// a row nest their borders without gaps.
void Bevel(QPainter& p, QRect& rect, TBevelCut cut, const QPalette& pal)
{
    if (cut == TBevelCut::bvRaised)
        Frame3D(p, rect, pal.color(QPalette::Light), pal.color(QPalette::Dark));
    else if (cut == TBevelCut::bvLowered)
        Frame3D(p, rect, pal.color(QPalette::Dark), pal.color(QPalette::Light));
}

} // namespace

TRepaintPacer::TRepaintPacer(QWidget* widget) : Widget(widget), Timer(new QTimer(widget))
{
    Timer->setSingleShot(true);
    // The widget is both the timer's parent and the connection's context, so neither can outlive
    // it.
    QObject::connect(Timer, &QTimer::timeout, widget, [widget] { widget->update(); });
    SincePaint.start();
}

// Limits repaints to about one per 40 ms without losing the last change. A change 15 ms after a
// paint starts the timer for the remaining 25 ms; further changes until then find it running and
// are shown by the same repaint.
void TRepaintPacer::Changed()
{
    constexpr qint64 Interval = 40;
    const qint64 since = SincePaint.elapsed();
    if (since >= Interval)
        Widget->update();
    else if (!Timer->isActive())
        Timer->start(static_cast<int>(Interval - since));
}

// To be called from the widget's paintEvent. This paint already shows the latest values, so a
// pending repaint is dropped and the interval starts anew.
void TRepaintPacer::Painting()
{
    SincePaint.restart();
    Timer->stop();
}

TLabel::TLabel(QWidget* parent, const QString& name, int left, int top, int width, int height, const QString& caption)
    : QWidget(parent), Pacer(this)
{
    setObjectName(name);
    setGeometry(left, top, width, height);
    SetCaption(caption);
}

// From here on the widget's own font() no longer counts for the caption; Fit starts from this one.
void TLabel::SetBaseFont(const QFont& font)
{
    Base = font;
    HasBase = true;
    FitDirty = true;
    update();
}

void TLabel::SetAlignment(Qt::Alignment alignment)
{
    Alignment = alignment;
    update();
}

void TLabel::SetCaption(const QString& caption)
{
    if (caption == Caption)
        return;
    Caption = caption;
    FitDirty = true;
    // The tooltip follows the caption at once.
    if (Elide)
        Fit();
    Pacer.Changed();
}

void TLabel::changeEvent(QEvent* event)
{
    // A new parent can pass on another font, so it makes the measured text stale just as a font
    // change does.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ParentChange) {
        FitDirty = true;
        if (Elide)
            Fit();
    }
    QWidget::changeEvent(event);
}

void TLabel::SetElideMiddle(bool on)
{
    Elide = on;
    FitDirty = true;
    Fit();
    update();
}

void TLabel::resizeEvent(QResizeEvent* event)
{
    FitDirty = true;
    if (Elide)
        Fit();
    QWidget::resizeEvent(event);
}

// Does nothing unless FitDirty is set, so it is cheap to call before each use of Shown or Fitted.
// An eliding label shortens the text and keeps the full caption as tooltip; others keep the text
// and narrow the font.
void TLabel::Fit()
{
    if (!FitDirty)
        return;
    FitDirty = false;
    QFont f = HasBase ? Base : font();
    const int room = contentsRect().width();
    if (Elide) {
        Shown = QFontMetrics(f).elidedText(Caption, Qt::ElideMiddle, room);
        setToolTip(Shown == Caption ? QString() : Caption);
    } else {
        // Takes the widest stretch that fits. If a caption measures 120 pixels at 100, about 104
        // at 87 and 90 at 75, a room of 100 gives 75. When even 62 is too wide, the font stays at
        // 62.
        for (int stretch : {100, 87, 75, 62}) {
            f.setStretch(stretch);
            if (QFontMetrics(f).horizontalAdvance(Caption) <= room)
                break;
        }
        Shown = Caption;
    }
    Fitted = f;
}

const QFont& TLabel::CaptionFont()
{
    Fit();
    return Fitted;
}

QString TLabel::ShownText()
{
    Fit();
    return Shown;
}

void TLabel::paintEvent(QPaintEvent*)
{
    Pacer.Painting();
    Fit();
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(Fitted);
    p.drawText(contentsRect(), static_cast<int>(Alignment) | Qt::TextSingleLine, Shown);
}

TPanel::TPanel(QWidget* parent, const QString& name, int left, int top, int width, int height)
    : QWidget(parent)
{
    setObjectName(name);
    setGeometry(left, top, width, height);
    // paintEvent fills the whole rectangle itself.
    setAutoFillBackground(false);
}

void TPanel::SetCaption(const QString& caption)
{
    if (caption == CaptionText)
        return;
    CaptionText = caption;
    update();
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, palette().color(QPalette::Button));
    // Drawn from the outside in: each border shrinks r, and the caption gets what is left.
    if (SingleBorder)
        Frame3D(p, r, Qt::black, Qt::black);
    Bevel(p, r, BevelOuter, palette());
    Bevel(p, r, BevelInner, palette());
    if (!CaptionText.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(font());
        p.drawText(r, static_cast<int>(Alignment | Qt::AlignVCenter) | Qt::TextSingleLine, CaptionText);
    }
}

TGauge::TGauge(QWidget* parent, const QString& name, int left, int top, int width, int height)
    : QWidget(parent), Pacer(this)
{
    setObjectName(name);
    setGeometry(left, top, width, height);
}

int TGauge::PercentDone() const
{
    if (Max <= 0)
        return 0;
    // Widened first, as Value * 100 leaves the int range from about 21.5 million on. The division
    // drops the fraction: 199 of 200 is 99 percent.
    return static_cast<int>(static_cast<int64_t>(Value) * 100 / Max);
}

int TGauge::BarWidth() const
{
    if (Max <= 0)
        return 0;
    // The frame takes one pixel on each side. A gauge 102 wide at 50 of 200 has a bar of 100 * 50
    // / 200 = 25 pixels.
    int inner = width() - 2;
    int64_t w = static_cast<int64_t>(inner) * std::clamp(Value, 0, Max) / Max;
    return static_cast<int>(w);
}

void TGauge::SetMaxValue(int value)
{
    if (value == Max)
        return;
    Max = value;
    update();
}

void TGauge::SetProgress(int value)
{
    if (value == Value)
        return;
    // Both are taken before Value changes, for the comparison below. With Max 3000 and a width of
    // 102, going from 0 to 29 repaints nothing; 30 gives the first percent and pixel.
    const int oldPercent = PercentDone();
    const int oldBar = BarWidth();
    Value = value;
    // Repaint only when the picture changes: a run sets the progress after
    // every frame.
    if (PercentDone() != oldPercent || BarWidth() != oldBar)
        Pacer.Changed();
}

void TGauge::paintEvent(QPaintEvent*)
{
    Pacer.Painting();
    QPainter p(this);
    QRect r = rect();
    p.setPen(Qt::black);
    // A one-pixel pen draws the right and bottom edges just outside the given size, hence the
    // smaller rectangle.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    QRect inner = r.adjusted(1, 1, -1, -1);
    p.fillRect(inner, palette().color(QPalette::Button));
    QRect bar = inner;
    bar.setWidth(BarWidth());
    if (bar.width() > 0)
        p.fillRect(bar, ForeColor);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    p.drawText(inner, Qt::AlignCenter, QStringLiteral("%1%").arg(PercentDone()));
}

TMemo::TMemo(QWidget* parent, const QString& name, int left, int top, int width, int height)
    : QPlainTextEdit(parent)
{
    setObjectName(name);
    setGeometry(left, top, width, height);
}

// Replaces the whole document, so a line marked before has to be marked again through Highlight.
void TMemo::Show()
{
    setPlainText(Lines.join(QLatin1Char('\n')));
    Marked = -1;
}

// A line outside the list, such as -1, removes the mark. Block numbers match indexes in Lines as
// long as no entry contains a line break itself.
void TMemo::Highlight(int line)
{
    QList<QTextEdit::ExtraSelection> marks;
    Marked = line >= 0 && line < Count() ? line : -1;
    if (Marked >= 0) {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(document()->findBlockByNumber(Marked));
        mark.format.setBackground(palette().color(QPalette::Highlight));
        mark.format.setForeground(palette().color(QPalette::HighlightedText));
        // The cursor selects no text, so without this property nothing would be coloured; with it
        // the whole line is.
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        marks.append(mark);
        // Scrolled into view.
        QTextCursor at(document()->findBlockByNumber(Marked));
        setTextCursor(at);
        ensureCursorVisible();
    }
    setExtraSelections(marks);
}

void TMemo::Clear()
{
    Lines.clear();
    Show();
}

void TMemo::Add(const QString& line)
{
    Lines.append(line);
    Show();
}

void TMemo::SetLines(const QStringList& lines)
{
    Lines = lines;
    Show();
}

TRadioGroup::TRadioGroup(QWidget* parent, const QString& name, const QString& caption, const QStringList& items,
                         int left, int top, int width, int height)
    : QGroupBox(caption, parent), ItemTexts(items), Buttons(new QButtonGroup(this))
{
    setObjectName(name);
    setGeometry(left, top, width, height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 4, 4, 4);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        b->setObjectName(name + QString::number(i));
        // The button's id is its index in items, which ItemIndex and SetItemIndex rely on.
        Buttons->addButton(b, i);
        layout->addWidget(b);
    }
}

// Gives -1 while no button is checked, as after construction.
int TRadioGroup::ItemIndex() const
{
    return Buttons->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    // An index without a button yields null, and the present choice stays.
    if (QAbstractButton* b = Buttons->button(index))
        b->setChecked(true);
}

} // namespace nax

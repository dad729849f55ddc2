// The few controls of the window library the forms are built from that Qt
// does not offer as such: the bevelled panel, the percentage gauge, the
// line-based text list and the radio group.
#pragma once

#include <QFont>
#include <QGroupBox>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QTimer;
class QFont;

namespace nax {

// The platform's sans-serif font at a size in points.
QFont FormFont(int points, bool bold);

// Repaints a widget at most every 40 milliseconds: a run changes labels and
// the gauge after every frame, thousands of times a second, and drawing
// each change would cost more than converting the frame.
class TRepaintPacer {
public:
    explicit TRepaintPacer(QWidget* widget);
    // The widget's picture has changed.
    void Changed();
    // The widget is being painted.
    void Painting();

private:
    QWidget* Widget;
    QTimer* Timer;
    QElapsedTimer SincePaint;
};

// A one-line label of fixed place and size, drawn in its parent's colours.
// The platform's font is wider than the one the layout was drawn for: a
// caption that would not fit is written in a narrower cut of the same font
// (down to 62 %) before it is clipped, unless the label elides instead.
class TLabel : public QWidget {
public:
    TLabel(QWidget* parent, const QString& name, int left, int top, int width, int height, const QString& caption);

    void SetCaption(const QString& caption);
    const QString& text() const { return Caption; }
    void SetAlignment(Qt::Alignment alignment);
    // The font to start from; the parent's font when not set.
    void SetBaseFont(const QFont& font);
    // The font the caption is written in (chosen when it is drawn).
    const QFont& CaptionFont();
    // Labels of paths and names: a caption too long for the label keeps
    // the label's own font and loses its middle to an ellipsis ("…"); the
    // whole caption is then the label's tooltip.
    void SetElideMiddle(bool on);
    // The text as drawn.
    QString ShownText();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Fit();
    QString Caption;
    QString Shown;
    bool Elide = false;
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QFont Base;
    bool HasBase = false;
    QFont Fitted;
    bool FitDirty = true;
    TRepaintPacer Pacer;
};

enum class TBevelCut { bvNone, bvLowered, bvRaised };

// A panel: button-face background, outer and inner bevels of one pixel,
// an optional single black border and a one-line caption.
class TPanel : public QWidget {
public:
    TPanel(QWidget* parent, const QString& name, int left, int top, int width, int height);

    void SetCaption(const QString& caption);
    const QString& Caption() const { return CaptionText; }

    TBevelCut BevelInner = TBevelCut::bvNone;
    TBevelCut BevelOuter = TBevelCut::bvRaised;
    bool SingleBorder = false;
    Qt::Alignment Alignment = Qt::AlignCenter;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString CaptionText;
};

// A horizontal progress gauge with its percentage written in the middle.
class TGauge : public QWidget {
public:
    TGauge(QWidget* parent, const QString& name, int left, int top, int width, int height);

    void SetMaxValue(int value);
    void SetProgress(int value);
    int MaxValue() const { return Max; }
    int Progress() const { return Value; }
    // 0 when the maximum is 0, as the gauge shows it.
    int PercentDone() const;

    QColor ForeColor{Qt::yellow};

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int BarWidth() const;
    int Max = 100;
    int Value = 0;
    TRepaintPacer Pacer;
};

// A text list of lines.
class TMemo : public QPlainTextEdit {
public:
    TMemo(QWidget* parent, const QString& name, int left, int top, int width, int height);

    void Clear();
    void Add(const QString& line);
    int Count() const { return static_cast<int>(Lines.size()); }
    QString Line(int i) const { return Lines.value(i); }
    const QStringList& AllLines() const { return Lines; }
    void SetLines(const QStringList& lines);
    // Marks one line (the file a batch is converting) in the highlight
    // colours and scrolls it into view; -1 marks none.
    void Highlight(int line);
    int Highlighted() const { return Marked; }

private:
    void Show();
    QStringList Lines;
    int Marked = -1;
};

// A framed group of radio buttons, one per item, in one column.
class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(QWidget* parent, const QString& name, const QString& caption, const QStringList& items,
                int left, int top, int width, int height);

    const QStringList& Items() const { return ItemTexts; }
    int ItemIndex() const;
    void SetItemIndex(int index);

private:
    QStringList ItemTexts;
    QButtonGroup* Buttons;
};

} // namespace nax

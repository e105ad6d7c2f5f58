/*
 * Reads, sets and measures the text of plain widgets through a bare QWidget pointer, finding the
 * real class by trying qobject_cast against each supported one. The font half fits a line edit's
 * font to the rectangle its style leaves for text, then carries the smallest fitted size over to
 * the other fields. The memo half builds a multi-line edit whose text is cut by a handler on its
 * own change signal. Nothing is kept here between calls: all state lives in the widgets.
 */
#include "controls/WidgetText.h"

#include "controls/XColorStatic.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>

// A null pointer or a widget of another class fails every cast and gives a null string, so callers
// can't tell that from an empty field.
QString GetWidgetText(const QWidget* w) {
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (auto* m = qobject_cast<const QPlainTextEdit*>(w)) return m->toPlainText();
    if (auto* c = qobject_cast<const CXColorStatic*>(w)) return c->GetWindowText();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    return QString();
}

void SetEditFont(QWidget* w, QFont font) {
    auto* edit = qobject_cast<QLineEdit*>(w);
    // A font sized in points reports a pixel size of -1; it is set as it is, because the search
    // below counts in pixels.
    if (!edit || font.pixelSize() <= 0) {
        w->setFont(font);
        return;
    }
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    opt.state |= QStyle::State_Sunken;
    const QRect area = edit->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &opt, edit)
                           .marginsRemoved(edit->textMargins());
    // If nothing fits, the loop ends with the font at 7 pixels, the last size tried; a font of 6
    // or less is never shrunk.
    for (int px = font.pixelSize(); px > 6; --px) {
        font.setPixelSize(px);
        const QFontMetrics fm(font);
        // The edit centres its line in the area.
        const int baseline = area.top() + (area.height() - fm.height() + 1) / 2 + fm.ascent();
        // The rectangle is relative to the baseline, so its top is negative. With area top 3,
        // height 17, font height 16 and ascent 13, the baseline is 3 + 1 + 13 = 17.
        const QRect ink = fm.tightBoundingRect(QStringLiteral("ÄÖÜgjpqy|0123456789"));
        if (baseline + ink.top() >= area.top() && baseline + ink.bottom() <= area.bottom()) break;
    }
    edit->setFont(font);
}

// Two passes, since the other fields need the smallest size of all line edits: edits that settle
// at 14 and 13 give a memo 13. Each line edit keeps its own size; without any, the others get the
// font unchanged.
void SetEditFonts(const std::vector<QWidget*>& fields, const QFont& font) {
    QFont lineFont = font;
    bool anyLine = false;
    for (QWidget* w : fields) {
        if (!qobject_cast<QLineEdit*>(w)) continue;
        SetEditFont(w, font);
        if (!anyLine || w->font().pixelSize() < lineFont.pixelSize()) lineFont = w->font();
        anyLine = true;
    }
    for (QWidget* w : fields)
        if (!qobject_cast<QLineEdit*>(w)) w->setFont(lineFont);
}

// The frame's share is the present width less the text area's. Width 100, area 94, no margins and
// a text of 60 give 6 + 5 + 60 = 71.
int EditWidthFor(const QWidget* w, const QString& text) {
    auto* edit = qobject_cast<const QLineEdit*>(w);
    if (!edit) return w->fontMetrics().horizontalAdvance(text);
    QStyleOptionFrame opt;
    opt.initFrom(edit);
    opt.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
    opt.state |= QStyle::State_Sunken;
    const QRect area = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
    const QMargins m = edit->textMargins();
    // The edit keeps 2 pixels either side of its line and one for the cursor.
    return edit->width() - area.width() + m.left() + m.right() + 2 * 2 + 1 +
           edit->fontMetrics().horizontalAdvance(text);
}

void SetWidgetText(QWidget* w, const QString& text) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(text);
        // A text longer than the field shows its start, not its end where the cursor went.
        e->setCursorPosition(0);
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(w))
        m->setPlainText(text);
    else if (auto* c = qobject_cast<CXColorStatic*>(w))
        c->SetWindowText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
}

void LimitPlainText(QPlainTextEdit* edit, int limit) {
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, limit] {
        const QString text = edit->toPlainText();
        if (text.size() <= limit) return;
        // Replacing the text would emit textChanged again from inside this handler.
        const QSignalBlocker block(edit);
        edit->setPlainText(text.left(limit));
        // setPlainText leaves the cursor at the start, so it is put back behind the last character
        // kept.
        edit->moveCursor(QTextCursor::End);
    });
}

// The parent owns the memo, as with any Qt child widget.
QPlainTextEdit* NewMemoEdit(QWidget* parent, int limit) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setTabChangesFocus(true);
    LimitPlainText(memo, limit);
    return memo;
}

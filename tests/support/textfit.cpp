/*
 * Finds texts that a window would draw cut off, by repeating each control's layout arithmetic and
 * comparing the result with the room it has. CutTexts walks the widget tree and hands each widget
 * to the check for its kind; most of these end in Cut, which measures width and ink.
 * ExpectTextsFit turns the findings into a test failure. CutLineText and CutColumnTexts answer
 * narrower questions about one edit or one column. ShownTexts and EmptyCaptions collect captions
 * for ExpectCaptions, which checks a window's wording instead of its sizes.
 */
#include "tests/support/textfit.h"

#include "controls/AdvComboBox.h"
#include "controls/FlatButton.h"
#include "controls/XColorStatic.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QStyleOptionToolButton>
#include <QTabBar>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

// The text as drawn: "&x" shows x, "&&" shows &.
QString Shown(const QString& text, bool mnemonic) {
    if (!mnemonic) return text;
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        // Skipping the ampersand and taking the next character unseen handles both cases: "Save &&
        // E&xit" becomes "Save & Exit". A lone ampersand at the very end has nothing to mark and
        // is kept.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

// Whether text laid out in `area` with `flags` keeps its whole width inside the area and its ink
// (glyphs, descenders included) inside `clip`. Empty when it fits, else what is cut.
QString Cut(const QFontMetrics& fm, const QRect& area, int flags, const QString& text, const QRect& clip) {
    // The rectangle is placed by the alignment flags and may be larger than the area, which is how
    // an overflow shows. Centred text that is too wide sticks out on the left as well as on the
    // right.
    const QRect block = fm.boundingRect(area, flags, text);
    QString ink = Shown(text, flags & Qt::TextShowMnemonic);
    // The ink is measured as one line, so its highest and lowest glyphs stand for the whole text.
    // With several lines, a descender in the first one therefore counts at the bottom of the last.
    ink.replace('\n', ' ');
    const QRect tight = fm.tightBoundingRect(ink);
    // The tight rectangle is relative to the baseline, so its top is negative for ordinary
    // letters. With the block at y 5, an ascent of 12 and a tight top of -9, the ink starts at 8.
    const int inkTop = block.top() + fm.ascent() + tight.top();
    // QRect::bottom() is the last row inside, hence the + 1 to reach the baseline of the last
    // line. A block from 0 to 14 with a descent of 3 has that baseline at 12; a tight bottom of 2
    // puts the lowest ink at 14.
    const int inkBottom = block.bottom() - fm.descent() + 1 + tight.bottom();
    QStringList cut;
    // Width is held to the layout area but position to the clip, so a text may lie over a margin
    // as long as it is no wider than the area.
    if (block.width() > area.width() || block.left() < clip.left() || block.right() > clip.right())
        cut << QString("needs %1 px wide, has %2")
                   .arg(block.width())
                   .arg(std::min(area.width(), clip.width()));
    if (inkTop < clip.top() || inkBottom > clip.bottom())
        cut << QString("ink from y %1 to %2, shown %3 to %4")
                   .arg(inkTop)
                   .arg(inkBottom)
                   .arg(clip.top())
                   .arg(clip.bottom());
    return cut.join("; ");
}

QString Name(const QWidget* w) {
    QString name = w->metaObject()->className();
    if (!w->objectName().isEmpty()) name += " " + w->objectName();
    return name;
}

QString CheckLabel(QLabel* l) {
    // Rich text is passed over, because plain font metrics would measure its tags as if they were
    // drawn.
    if (l->text().isEmpty() || (l->textFormat() == Qt::RichText) ||
        (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())))
        return {};
    const int m = l->margin();
    const QRect area = l->contentsRect().adjusted(m, m, -m, -m);
    int flags = int(l->alignment());
    if (l->wordWrap()) flags |= Qt::TextWordWrap;
    // QLabel treats an ampersand as a shortcut mark only when it has a buddy; without one the
    // character is drawn and must be measured.
    if (l->buddy()) flags |= Qt::TextShowMnemonic;
    return Cut(l->fontMetrics(), area, flags, l->text(), l->rect());
}

QString CheckStatic(CXColorStatic* s) {
    if (s->GetWindowText().isEmpty()) return {};
    const DWORD style = s->GetStyle();
    int flags = Qt::TextShowMnemonic;
    flags |= (style & SS_CENTER) ? Qt::AlignHCenter : (style & SS_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    // A vertically centred static is one line and cannot wrap, so a long text fails on width.
    // Otherwise the text wraps from the top, and too many lines fail on height.
    flags |= (style & SS_CENTERIMAGE) ? (Qt::AlignVCenter | Qt::TextSingleLine)
                                      : (Qt::AlignTop | Qt::TextWordWrap);
    return Cut(QFontMetrics(s->GetDrawFont()), s->rect(), flags, s->GetWindowText(), s->rect());
}

QString CheckFlatButton(CFlatButton* b) {
    // The caption is centred in the caption area the button paints it in.
    return Cut(b->fontMetrics(), b->CaptionRect(), Qt::TextWordWrap | Qt::AlignCenter | Qt::TextShowMnemonic,
               b->text(), b->rect());
}

QString CheckButton(QAbstractButton* b) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    // The style reports a different contents rectangle for each kind of button. For check boxes
    // and radio buttons it leaves out the indicator, and their text starts at the left instead of
    // being centred.
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    if (qobject_cast<QCheckBox*>(b)) {
        element = QStyle::SE_CheckBoxContents;
        flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
    } else if (qobject_cast<QRadioButton*>(b)) {
        element = QStyle::SE_RadioButtonContents;
        flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
    }
    QRect area = b->style()->subElementRect(element, &opt, b);
    // The icon and a gap of 4 pixels come off the text's room: with a 16-pixel icon an area
    // starting at x 10 starts at 30.
    if (!b->icon().isNull()) area.setLeft(area.left() + b->iconSize().width() + 4);
    return Cut(b->fontMetrics(), area, flags, b->text(), b->rect());
}

QString CheckToolButton(QToolButton* b) {
    if (b->toolButtonStyle() == Qt::ToolButtonIconOnly) return {};
    // The label's place as the style draws it: the button part less its frame, the icon and its
    // gap before the text when the text stands beside it.
    QStyleOptionToolButton opt;
    opt.initFrom(b);
    opt.subControls = QStyle::SC_ToolButton;
    // With a separate menu arrow, the style must be told of it before it is asked for the button
    // part; otherwise the rectangle would include the arrow's share and the text would seem to
    // have more room.
    if (b->popupMode() == QToolButton::MenuButtonPopup) {
        opt.subControls |= QStyle::SC_ToolButtonMenu;
        opt.features |= QStyleOptionToolButton::MenuButtonPopup;
    }
    if (b->menu()) opt.features |= QStyleOptionToolButton::HasMenu;
    opt.toolButtonStyle = b->toolButtonStyle();
    opt.iconSize = b->iconSize();
    opt.icon = b->icon();
    opt.text = b->text();
    const int fw = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, b);
    QRect area = b->style()
                     ->subControlRect(QStyle::CC_ToolButton, &opt, QStyle::SC_ToolButton, b)
                     .adjusted(fw, fw, -fw, -fw);
    int flags = Qt::AlignCenter | Qt::TextShowMnemonic;
    // Only an icon drawn next to or above the text takes room from it. Beside it, the left edge
    // moves and the text is left-aligned; above it, the top edge moves and the text stays centred.
    // A text-only button keeps the whole area even if it has an icon.
    if (!b->icon().isNull() && b->toolButtonStyle() == Qt::ToolButtonTextBesideIcon) {
        area.setLeft(area.left() + b->iconSize().width() + 4);
        flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic;
    } else if (!b->icon().isNull() && b->toolButtonStyle() == Qt::ToolButtonTextUnderIcon) {
        area.setTop(area.top() + b->iconSize().height() + 3);
    }
    return Cut(b->fontMetrics(), area, flags, b->text(), b->rect());
}

QString CheckGroupBox(QGroupBox* g) {
    if (g->title().isEmpty()) return {};
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    if (g->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    // The style places the title by this alignment, so it has to be set before the label rectangle
    // is asked for.
    opt.textAlignment = g->alignment();
    opt.lineWidth = 1;
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    return Cut(g->fontMetrics(), label, Qt::AlignCenter | Qt::TextShowMnemonic, g->title(), g->rect());
}

// An edit's text is cut when its glyphs reach past the text area's top or bottom (a long text
// scrolls sideways, which is no cut).
QString CheckLineEdit(QLineEdit* e) {
    // In the other echo modes the edit does not simply show its text, so measuring the text would
    // say nothing about what is drawn.
    if (e->text().isEmpty() || e->echoMode() != QLineEdit::Normal) return {};
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QRect r =
        e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(e->textMargins());
    const QFontMetrics fm = e->fontMetrics();
    // Centres the line in the contents, with an odd spare pixel going above: a height of 20 and a
    // font height of 14 give (20 - 14 + 1) / 2 = 3 pixels, a font height of 15 also gives 3.
    const int top = r.y() + (r.height() - fm.height() + 1) / 2;
    const QRect tight = fm.tightBoundingRect(e->text());
    const int inkTop = top + fm.ascent() + tight.top();
    const int inkBottom = top + fm.ascent() + tight.bottom();
    if (inkTop >= r.top() && inkBottom <= r.bottom()) return {};
    return QString("ink from y %1 to %2, shown %3 to %4")
        .arg(inkTop)
        .arg(inkBottom)
        .arg(r.top())
        .arg(r.bottom());
}

QStringList CheckTabs(QTabBar* bar) {
    QStringList cut;
    for (int i = 0; i < bar->count(); ++i) {
        // A hidden tab has no place on the bar, so its width would be a false alarm.
        if (!bar->isTabVisible(i) || bar->tabText(i).isEmpty()) continue;
        const QString text = Shown(bar->tabText(i), true);
        const int needed = bar->fontMetrics().horizontalAdvance(text);
        // Compares the bare text with the whole tab. The style's padding is not counted, so only a
        // tab narrower than its own text is reported.
        if (bar->tabRect(i).width() < needed)
            cut << QString("tab \"%1\" needs %2 px, has %3")
                       .arg(text)
                       .arg(needed)
                       .arg(bar->tabRect(i).width());
    }
    return cut;
}

// A drop-down list shows its chosen item in the box: every item it offers must fit there.
QStringList CheckComboItems(CAdvComboBox* combo) {
    QStringList cut;
    // A box with an edit control is left out, as is one that has no arrow rectangle to measure the
    // room from.
    if (combo->GetEditCtrl() || combo->GetArrowRect().isEmpty()) return cut;
    // The box draws its text 4 pixels in from the left and ends 3 pixels before the arrow.
    const int room = combo->GetArrowRect().left() - 5;
    const QFontMetrics fm(combo->GetFont());
    for (int i = 0; i < combo->GetCount(); ++i) {
        QString text;
        combo->GetLBText(i, text);
        const int needed = fm.horizontalAdvance(text);
        if (needed > room) cut << QString("item \"%1\" needs %2 px wide, has %3").arg(text).arg(needed).arg(room);
    }
    return cut;
}

QStringList CheckHeadings(QHeaderView* header) {
    QStringList cut;
    if (!header->model() || header->isHidden()) return cut;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int i = 0; i < header->count(); ++i) {
        // A section of no width is hidden on purpose.
        if (header->isSectionHidden(i) || header->sectionSize(i) <= 0) continue;
        const QString text =
            header->model()->headerData(i, header->orientation(), Qt::DisplayRole).toString();
        if (text.isEmpty()) continue;
        // The header margin is needed on both sides: a text of 50 pixels with a margin of 4 needs
        // a section of 58.
        const int needed = header->fontMetrics().horizontalAdvance(text) + 2 * margin;
        if (header->sectionSize(i) < needed)
            cut << QString("heading \"%1\" needs %2 px, has %3")
                       .arg(text)
                       .arg(needed)
                       .arg(header->sectionSize(i));
    }
    return cut;
}

} // namespace

// Returns one line for each text found cut, and an empty list when all fit. A widget in skip takes
// everything below it out of the check too.
QStringList CutTexts(QWidget* root, const QList<QWidget*>& skip) {
    QStringList cut;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        // isVisibleTo asks whether the widget would show if root did, so a window that was never
        // shown can be checked. Root itself is exempt from the test.
        if (w != root && !w->isVisibleTo(root)) continue;
        if (std::any_of(skip.begin(), skip.end(), [w](QWidget* s) { return s == w || s->isAncestorOf(w); }))
            continue;
        // A widget without an area draws nothing that could be cut.
        if (w->width() <= 0 || w->height() <= 0) continue;
        QString text, problem;
        QStringList problems;
        // The first matching cast decides, so special kinds must come before general ones: a
        // QToolButton is also a QAbstractButton and would otherwise be measured as a push button.
        if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
            problem = CheckLabel(l);
        } else if (auto* s = qobject_cast<CXColorStatic*>(w)) {
            text = s->GetWindowText();
            problem = CheckStatic(s);
        } else if (auto* f = qobject_cast<CFlatButton*>(w)) {
            text = f->text();
            if (!text.trimmed().isEmpty()) problem = CheckFlatButton(f);
        } else if (auto* t = qobject_cast<QToolButton*>(w)) {
            text = t->text();
            if (!text.trimmed().isEmpty()) problem = CheckToolButton(t);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
            if (!text.trimmed().isEmpty()) problem = CheckButton(b);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = g->title();
            problem = CheckGroupBox(g);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            text = e->text();
            problem = CheckLineEdit(e);
        } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
            problems = CheckTabs(bar);
        } else if (auto* h = qobject_cast<QHeaderView*>(w)) {
            problems = CheckHeadings(h);
        } else if (auto* c = qobject_cast<CAdvComboBox*>(w)) {
            problems = CheckComboItems(c);
        }
        // Single-text checks report through problem, while tab bars, headers and combo boxes fill
        // problems directly because several of their texts can be cut at once. Both leave through
        // the same loop, which adds the widget's name, parent and geometry.
        if (!problem.isEmpty()) problems << QString("\"%1\": %2").arg(text, problem);
        for (const QString& p : problems)
            cut << QString("%1 (%2 at %3,%4 %5x%6): %7")
                       .arg(Name(w), Name(w->parentWidget() ? w->parentWidget() : w))
                       .arg(w->x())
                       .arg(w->y())
                       .arg(w->width())
                       .arg(w->height())
                       .arg(p);
    }
    return cut;
}

// Judges the width that CheckLineEdit leaves alone, for edits whose text should be readable
// without scrolling. Contents 100 pixels wide leave 100 - 4 - 1 = 95 for the text.
QString CutLineText(QLineEdit* e) {
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.state |= QStyle::State_Sunken;
    const QRect r =
        e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(e->textMargins());
    // The edit keeps 2 pixels either side of its line, and the cursor takes one behind the text.
    const int room = r.width() - 2 * 2 - 1;
    const int needed = e->fontMetrics().horizontalAdvance(e->text());
    if (needed <= room) return {};
    return QString("\"%1\" needs %2 px wide, has %3").arg(e->text()).arg(needed).arg(room);
}

// Returns an empty string when the column is wide enough. A view that is not a QTreeView gets a
// message instead, so a wrong call does not pass as a fit.
QString CutColumnTexts(QAbstractItemView* view, int column) {
    auto* tree = qobject_cast<QTreeView*>(view);
    if (!tree) return "not a list with columns";
    // Measured as the list measures its own cells, margins and icons included.
    const int needed = view->sizeHintForColumn(column);
    if (needed <= tree->columnWidth(column)) return {};
    return QString("column %1 needs %2 px for its cells, has %3").arg(column).arg(needed).arg(tree->columnWidth(column));
}

void ExpectTextsFit(QWidget* root, const QString& where, const QList<QWidget*>& skip) {
    const QStringList cut = CutTexts(root, skip);
    // EXPECT lets the test go on, so one run can report the cut texts of several windows or
    // languages.
    EXPECT_TRUE(cut.isEmpty()) << where.toStdString() << ": texts cut in " << Name(root).toStdString()
                               << ":\n"
                               << cut.join("\n").toStdString();
}

// Lists texts as a user reads them, with shortcut marks removed, in the order findChildren gives.
// Being cut plays no part here, and a tab's text is listed even when that tab is hidden.
QStringList ShownTexts(QWidget* root) {
    QStringList texts;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (w != root && !w->isVisibleTo(root)) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) {
            texts << Shown(l->text(), l->buddy() != nullptr);
        } else if (auto* st = qobject_cast<CXColorStatic*>(w)) {
            texts << Shown(st->GetWindowText(), true);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            texts << Shown(b->text(), true);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            texts << Shown(g->title(), true);
        } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < bar->count(); ++i)
                texts << Shown(bar->tabText(i), true);
        }
    }
    // Controls without a text have added empty strings, which are dropped here.
    texts.removeAll(QString());
    return texts;
}

// Names visible buttons that offer neither a text nor a picture, as happens when a caption was not
// filled in. Tool buttons are not judged.
QStringList EmptyCaptions(QWidget* root) {
    QStringList empty;
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(root) || qobject_cast<QToolButton*>(b) || !b->icon().isNull()) continue;
        if (b->width() <= 24) continue; // a bare box beside a label of its own
        if (auto* f = qobject_cast<CFlatButton*>(b); f && !f->GetIconSize().isEmpty()) continue; // a picture
        // Trimmed, so a caption of nothing but spaces counts as empty.
        if (b->text().trimmed().isEmpty())
            empty << QString("%1 at %2,%3").arg(Name(b)).arg(b->x()).arg(b->y());
    }
    return empty;
}

void ExpectCaptions(QWidget* root, const QString& title, const QString& caption, const QString& where) {
    EXPECT_EQ(root->windowTitle().toStdString(), title.toStdString()) << where.toStdString();
    const QStringList shown = ShownTexts(root);
    // The caption must equal one whole text, written without shortcut marks: "Save" matches a
    // button set to "&Save" but not one reading "Save as". On failure the full list is printed for
    // comparison.
    EXPECT_TRUE(shown.contains(caption)) << where.toStdString() << ": \"" << caption.toStdString()
                                         << "\" not among the texts shown:\n"
                                         << shown.join("\n").toStdString();
    const QStringList empty = EmptyCaptions(root);
    EXPECT_TRUE(empty.isEmpty()) << where.toStdString() << ": captions without a text:\n"
                                 << empty.join("\n").toStdString();
}

/*
 * Shows a short text with a drawn picture and either OK and Cancel or a single OK, and reports the
 * answer as 1 or 2. A caller hands over type, caption and text through SetMessage and then calls
 * DoModal, which fills the widgets and runs the box modally. Positions are worked out only in
 * showEvent, since the window frame's size and the text's wrapped height decide them. The pictures
 * and paintEvent share one background colour, so a picture's square does not stand out.
 */
#include "app/MsgBoxDlg.h"

#include <algorithm>

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShowEvent>

namespace {
const QColor kBack(227, 225, 218);
}

// An id other than 216 to 219 gives a plain square in the background colour. The pixel-sized font
// keeps the sign inside the 36 x 36 picture whatever the screen's resolution.
QPixmap MsgBoxBitmap(int id) {
    QPixmap pm(36, 36);
    // A new QPixmap holds undefined pixels, so it is filled before anything is drawn on it.
    pm.fill(kBack);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f("DejaVu Sans");
    f.setBold(true);
    f.setPixelSize(20);
    p.setFont(f);
    switch (id) {
    case 216: { // warning: yellow triangle, exclamation mark
        QPainterPath tri;
        tri.moveTo(18, 2);
        tri.lineTo(34, 32);
        tri.lineTo(2, 32);
        tri.closeSubpath();
        p.setPen(QPen(QColor(120, 90, 0), 1.5));
        p.setBrush(QColor(255, 210, 0));
        p.drawPath(tri);
        p.setPen(Qt::black);
        p.drawText(QRect(0, 8, 36, 24), Qt::AlignCenter, "!");
        break;
    }
    case 217: { // error: red disc, white cross
        p.setPen(QPen(QColor(120, 0, 0), 1.5));
        p.setBrush(QColor(210, 30, 30));
        p.drawEllipse(QRectF(2, 2, 32, 32));
        p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(11, 11, 25, 25);
        p.drawLine(25, 11, 11, 25);
        break;
    }
    case 218:
    case 219: { // information / question: blue speech bubble
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(2, 2, 32, 25), 8, 8);
        QPainterPath tail;
        tail.moveTo(9, 24);
        tail.lineTo(7, 34);
        tail.lineTo(17, 26);
        tail.closeSubpath();
        p.setPen(QPen(QColor(20, 50, 130), 1.5));
        p.setBrush(QColor(40, 100, 210));
        // United into one path, so that the outline runs round bubble and tail without a line
        // where they meet.
        p.drawPath(bubble.united(tail));
        p.setPen(Qt::white);
        p.drawText(QRect(2, 2, 32, 25), Qt::AlignCenter, id == 218 ? "i" : "?");
        break;
    }
    default:
        break;
    }
    return pm;
}

CMsgBoxDlg::CMsgBoxDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Dialog");
    setModal(true);
    setAutoFillBackground(false);
    m_btnOk = new QPushButton("OK", this);
    m_btnOk->setObjectName("IDOK");
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton("Cancel", this);
    m_btnCancel->setObjectName("IDCANCEL");
    m_btnSingleOk = new QPushButton("OK", this);
    m_btnSingleOk->setObjectName("IDC_SINGLE_OK");
    m_picQuestion = new QLabel(this);
    m_picError = new QLabel(this);
    m_picWarning = new QLabel(this);
    m_text = new QLabel(this);
    m_text->setObjectName("IDC_TEXT");
    m_text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_text->setWordWrap(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBack);
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnSingleOk, &QPushButton::clicked, this, &CMsgBoxDlg::OnSingleOk);
}

void CMsgBoxDlg::SetMessage(int type, const QString& caption, const QString& text) {
    m_nType = type;
    m_strCaption = caption;
    m_strText = text;
}

// Needs SetMessage first. 1 and 2 are the Windows values of IDOK and IDCANCEL; Escape, the title
// bar's close button and the single OK give 2.
int CMsgBoxDlg::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? 1 : 2;
}

void CMsgBoxDlg::OnInitDialog() {
    m_text->setText(m_strText);
    m_picQuestion->setPixmap(MsgBoxBitmap(219));
    m_picError->setPixmap(MsgBoxBitmap(217));
    m_picWarning->setPixmap(MsgBoxBitmap(216));
    switch (m_nType) {
    case 0:
        m_picQuestion->show();
        m_picError->hide();
        m_picWarning->hide();
        m_btnSingleOk->hide();
        break;
    case 1:
        m_picError->show();
        m_picQuestion->hide();
        m_picWarning->hide();
        m_btnOk->hide();
        m_btnCancel->hide();
        m_btnSingleOk->show();
        // The constructor made m_btnOk the default button; it is hidden here, so the Enter key
        // must go to the visible one.
        m_btnSingleOk->setDefault(true);
        break;
    case 2:
        m_picWarning->show();
        m_picQuestion->hide();
        m_picError->hide();
        m_btnOk->hide();
        m_btnCancel->hide();
        m_btnSingleOk->show();
        m_btnSingleOk->setDefault(true);
        break;
    default:
        break;
    }
    setWindowTitle(m_strCaption);
}

// QRect's corner points are inclusive, hence the "- 1": up to 34 bytes get 215 x 27 pixels, 35 to
// 62 get 212 x 33, longer texts 212 x 39.
QRect CMsgBoxDlg::TextRect(int length) {
    // A longer text starts higher so that its wrapped lines stay above the buttons.
    if (length <= 34) return QRect(QPoint(44, 26), QPoint(259 - 1, 53 - 1));
    if (length <= 62) return QRect(QPoint(47, 20), QPoint(259 - 1, 53 - 1));
    return QRect(QPoint(47, 14), QPoint(259 - 1, 53 - 1));
}

void CMsgBoxDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Outer size 269 x 128, whatever the frame of this desktop takes.
    const QSize frame = frameGeometry().size() - geometry().size();
    // Counted in UTF-8 bytes, not characters: an "é" counts as two.
    QRect text = TextRect(static_cast<int>(m_strText.toUtf8().size()));
    // A text that does not fit (a path, say) makes the box taller, never clipped; a path may
    // break after each of its slashes.
    QString shown = m_strText;
    // The zero-width spaces go into a copy; m_strText stays as it was, so showing the box again
    // does not add more of them.
    shown.replace('/', QStringLiteral("/\u200B"));
    const int needed =
        m_text->fontMetrics()
            .boundingRect(QRect(0, 0, text.width(), 10000), Qt::TextWordWrap | Qt::AlignHCenter, shown)
            .height();
    // A text that needs a few pixels more takes them from the gap above the buttons and keeps
    // the box's own size; more makes the box taller.
    const int over = std::max(0, needed - text.height());
    // 57 is the top of the single OK button, which leaves a gap of 4 in all three layouts. A short
    // text needing 30 pixels is 3 over its 27 and the box stays 128 high; one needing 35 is 8
    // over, so the box grows to 136 and the buttons go down by 8.
    const int gap = 57 - (text.top() + text.height());
    const int extra = over > gap ? over : 0;
    text.setHeight(text.height() + over);
    setFixedSize(269 - frame.width(), 128 + extra - frame.height());
    const QRect pic(QPoint(7, 12), QPoint(43 - 1, 48 - 1));
    for (QLabel* l : {m_picQuestion, m_picError, m_picWarning})
        l->setGeometry(pic);
    m_text->setGeometry(text);
    m_btnOk->setGeometry(QRect(QPoint(47, 60), QPoint(133 - 1, 83 - 1)).translated(0, extra));
    m_btnCancel->setGeometry(QRect(QPoint(150, 60), QPoint(236 - 1, 83 - 1)).translated(0, extra));
    m_btnSingleOk->setGeometry(QRect(QPoint(91, 57), QPoint(177 - 1, 80 - 1)).translated(0, extra));
    m_text->setText(shown);
    update();
}

void CMsgBoxDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBack);
}

void CMsgBoxDlg::OnSingleOk() {
    // Closed like the title bar's close button: the run ends as cancelled.
    close();
}

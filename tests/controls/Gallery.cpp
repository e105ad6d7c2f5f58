/*
 * Builds one window with the controls at fixed places, filled with sample data and set to
 * different states. The constructor does all of this: it makes each control a child of the window
 * or of another control, so Qt's parent ownership frees it, and keeps pointers to those that
 * callers reach later. The icons and the toolbar strip are drawn in code, so no image files are
 * needed. The theme library has no parent; the themed buttons share it, and the destructor frees
 * it after them.
 */
#include "tests/controls/Gallery.h"

#include "controls/AdvComboBox.h"
#include "controls/CustomTabCtrl.h"
#include "controls/FlatButton.h"
#include "controls/PieGauge.h"
#include "controls/ProcessedBitmap.h"
#include "controls/SortListCtrl.h"
#include "controls/SplitterBar.h"
#include "controls/XColorStatic.h"

#include <QLabel>
#include <QPainter>

namespace {
QIcon DotIcon(QColor c) {
    QPixmap pm(16, 16);
    // A new pixmap has undefined contents, so without this fill the area round the dot could show
    // anything.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(c);
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 12, 12);
    return QIcon(pm);
}

QImage ToolbarStrip() {
    // 224 pixels are eight cells of 28, one for each colour below.
    QImage strip(224, 28, QImage::Format_RGB32);
    strip.fill(qRgb(255, 0, 255));
    QPainter p(&strip);
    const QColor colours[] = {Qt::red,      Qt::darkGreen,   Qt::blue, Qt::black, QColor(255, 160, 0),
                              Qt::darkCyan, Qt::darkMagenta, Qt::gray};
    for (int i = 0; i < 8; ++i) {
        p.setBrush(colours[i]);
        p.setPen(Qt::black);
        // With its one pixel pen the square covers 18 pixels, 5 to 22 within its cell, and so
        // leaves 5 free on either side.
        p.drawRect(i * 28 + 5, 5, 17, 17);
    }
    return strip;
}
} // namespace

// The library is created in the initialiser list, so it exists before the body attaches buttons to
// it.
CControlsGallery::CControlsGallery(QWidget* parent) : QWidget(parent), m_pTheme(new CThemeLibrary) {
    setWindowTitle("Controls gallery");
    resize(760, 560);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(227, 225, 218));
    setPalette(pal);

    // Buttons: 3-D normal, default, disabled, focused; flat; themed with and without a theme.
    struct {
        const char* text;
        int x;
    } buttons[] = {{"Normal", 10}, {"Default", 100}, {"Disabled", 190}, {"Focused", 280}};
    for (const auto& b : buttons) {
        auto* btn = new CFlatButton(this);
        btn->setText(b.text);
        btn->setGeometry(b.x, 10, 80, 26);
        btn->SetFlatStyle(FALSE, TRUE);
        // The texts are plain char pointers, which == would compare by address; QString compares
        // their characters.
        if (QString(b.text) == "Default") btn->SetButtonStyle(BS_DEFPUSHBUTTON);
        if (QString(b.text) == "Disabled") btn->setEnabled(false);
        // The button is only remembered here. The focus takes effect in an active window, so the
        // caller sets it after showing the gallery.
        if (QString(b.text) == "Focused") m_pFocused = btn;
    }
    auto* flat = new CFlatButton(this);
    flat->setText("Flat");
    flat->setGeometry(370, 10, 80, 26);
    const char* transport[] = {"REC", "PLAY", "STOP"};
    const QColor dots[] = {Qt::red, Qt::darkGreen, Qt::black};
    for (int i = 0; i < 3; ++i) {
        auto* t = new CThemedButton(this);
        t->setText(transport[i]);
        t->setGeometry(460 + i * 95, 10, 90, 26);
        // The third button gets no library and stands beside two that have one, so both looks can
        // be compared.
        t->AttachThemeLibrary(i == 2 ? nullptr : m_pTheme);
        t->SetIconHandles(DotIcon(dots[i]));
    }

    // Report list with typed columns, images and a selection.
    m_pList = new CSortListCtrl(this);
    m_pList->setGeometry(10, 50, 440, 170);
    // Image 0 is the blue dot, which each row gets on insertion; image 1 is the red one.
    m_pList->SetImageList({DotIcon(Qt::blue), DotIcon(Qt::red)});
    m_pList->InsertColumn(0, "Name", LVCFMT_LEFT, 130);
    m_pList->InsertColumn(1, "Number", LVCFMT_LEFT, 110);
    m_pList->InsertColumn(2, "Date", LVCFMT_LEFT, 130);
    m_pList->InsertColumn(3, "Length", LVCFMT_RIGHT, 60);
    const char* rows[][4] = {{"Anna Meyer", "010-1234-5678", "2024-01-05 10:00:00", "00:01:20"},
                             {"Bernd Weber", "0301234567", "2023-12-31 23:59:59", "00:12:02"},
                             {"Clara Fischer", "089-555-0101", "2024-02-14 08:15:00", "00:00:45"},
                             {"David Becker", "040-777-8888", "2024-01-20 17:45:30", "01:02:03"},
                             {"Eva Wagner", "0221-444-333", "2024-03-01 09:00:00", "00:05:00"}};
    for (const auto& r : rows) {
        // Inserting at the current count appends. The returned index is used for the other cells,
        // so they land in the same row.
        const int row = m_pList->InsertItem(m_pList->GetItemCount(), r[0], 0);
        for (int c = 1; c < 4; ++c)
            m_pList->SetItemText(row, c, r[c]);
    }
    // This must come before the sort: row 3 is David Becker only in insertion order, and by date
    // he moves to row 2.
    m_pList->SetItemImage(3, 0, 1);
    m_pList->SortItems(2, TRUE);
    // Rows are numbered anew by the sort: Bernd Weber, with the only 2023 date, is now row 0, so
    // this selects Anna Meyer.
    m_pList->SetItemFlags(1, ITEM_SELECTED | ITEM_FOCUSED);

    // Combo boxes: editable and list style.
    m_pCombo = new CAdvComboBox(this);
    m_pCombo->Create(CBS_DROPDOWN | CBS_SORT, QRect(470, 50, 160, 22), this, 1012);
    for (const char* s : {"Callback", "Order", "Delivery", "Support"})
        m_pCombo->AddString(s);
    // An editable box can take its text directly; the list style ones below show an entry picked
    // by index.
    m_pCombo->SetWindowText("Order");
    auto* list = new CAdvComboBox(this);
    list->Create(CBS_DROPDOWNLIST, QRect(470, 80, 160, 22), this, 1013);
    for (const char* s : {"All users", "Anna", "Bernd"})
        list->AddString(s);
    list->SetCurSel(0);
    auto* disabledCombo = new CAdvComboBox(this);
    disabledCombo->Create(CBS_DROPDOWNLIST, QRect(470, 110, 160, 22), this, 1014);
    disabledCombo->AddString("Disabled");
    disabledCombo->SetCurSel(0);
    disabledCombo->setEnabled(false);

    // Tabs with two pages.
    m_pTabs = new CCustomTabCtrl(this);
    m_pTabs->setGeometry(10, 230, 440, 150);
    m_pTabs->SetBackColor(RGB(227, 225, 218));
    for (const char* caption : {"Call List", "Address Book"}) {
        auto* page = new QLabel(QString("  Page: %1").arg(caption), m_pTabs);
        page->resize(300, 40);
        m_pTabs->AddPage(page, caption, 0);
    }
    m_pTabs->findChildren<QLabel*>().first()->move(10, 40);

    // Colour statics, plain and bold.
    auto* name = new CXColorStatic(this, "Name", SS_CENTERIMAGE);
    name->setGeometry(470, 150, 120, 22);
    name->SetBackColor(RGB(227, 225, 218));
    name->SetBoldFont(TRUE);
    auto* number = new CXColorStatic(this, "Telephone Number", SS_CENTERIMAGE | SS_RIGHT);
    number->setGeometry(470, 175, 160, 22);
    number->SetBackColor(RGB(200, 220, 220));

    // Splitter between two panes.
    auto* splitter = new CSplitterBar(this);
    // The bar fills part of the gap between the tabs, which end at x = 450, and the gauges, which
    // start at 470.
    splitter->Create(0, QRect(455, 230, 5, 150), this, 1092);
    splitter->SetDragRange(200, 300, -1);

    // Pie gauges at 0, 50 and 100 per cent.
    for (int i = 0; i < 3; ++i) {
        m_pGauges[i] = new CPieGauge(this);
        m_pGauges[i]->setGeometry(470 + i * 95, 230, 90, 60);
        m_pGauges[i]->SetColors(RGB(0, 0, 255), RGB(255, 0, 255));
        m_pGauges[i]->SetRange(0, 100);
        m_pGauges[i]->SetPos(i * 50);
    }

    // Toolbar images: hot, normal and disabled rows.
    const CToolbarImages images = MakeToolbarImages(ToolbarStrip());
    // The table points into images instead of copying its lists, so images has to outlive the
    // loops.
    const QList<QPixmap>* sets[] = {&images.hot, &images.normal, &images.disabled};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < sets[r]->size(); ++i) {
            auto* l = new QLabel(this);
            l->setPixmap((*sets[r])[i]);
            // Cells of 28 pixels at steps of 30 leave a gap of 2; the three rows start at y = 400,
            // 430 and 460.
            l->setGeometry(10 + i * 30, 400 + r * 30, 28, 28);
        }
}

CControlsGallery::~CControlsGallery() {
    // Buttons point at the theme library: they go first.
    qDeleteAll(findChildren<CThemedButton*>());
    delete m_pTheme;
}

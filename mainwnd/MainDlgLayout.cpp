// The main window's controls: template, menus, toolbar, status bar, layouts and the simple mode.
#include "app/MainApp.h"
#include "controls/CustomTabCtrl.h"
#include "controls/ProcessedBitmap.h"
#include "controls/SplitterBar.h"
#include "controls/WidgetText.h"
#include "controls/XColorStatic.h"
#include "controls/ctlsys.h"
#include "mainwnd/Images.h"
#include "mainwnd/MainDlg.h"
#include "mainwnd/MainStatusBar.h"
#include "mainwnd/SpectrumBars.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QResizeEvent>
#include <QSlider>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Template 102: the places of the controls that no layout step sets, before the toolbar moves
// them down (client pixels: left, top, right, bottom).
struct TemplateItem {
    int id;
    int l, t, r, b;
};
// These frames are drawn straight from the table by BuildTemplate. CreateToolBar later adds 38 to
// their y values, so the separator at 237 ends up at 275, the same top that OnSize gives it. A
// change here has to be matched there.
const TemplateItem kLines[] = {
    {IDC_LINE_TOP, 0, 0, 800, 3},        {IDC_LINE_LEFT, 0, 0, 3, 520},
    {IDC_LINE_RIGHT, 797, 0, 800, 520},  {IDC_LINE_MIDDLE, 400, 0, 403, 237},
    {IDC_LINE_BOTTOM, 0, 520, 800, 523}, {IDC_SEPARATOR, 0, 237, 805, 240},
    {IDC_PANEL_FRAME, 5, 5, 395, 232},   {IDC_LINE_PANEL, 12, 137, 390, 139},
};

// CreateToolBar adds 4 to this for the height of the bar, 38 pixels, which is also the distance by
// which it moves the other controls down.
constexpr int kToolbarButtonHeight = 34;

// A Box shape gives a closed border for the panels. The sunken Panel shape, squeezed to two or
// three pixels, reads as an engraved line. The parent widget owns the result.
QFrame* MakeLine(QWidget* parent, bool frame) {
    auto* f = new QFrame(parent);
    f->setFrameShape(frame ? QFrame::Box : QFrame::Panel);
    f->setFrameShadow(QFrame::Sunken);
    f->setLineWidth(1);
    return f;
}

// Image i of the toolbar strip, its magenta made transparent.
QPixmap StripImage(const QPixmap& strip, int i) {
    // The strip holds square images of 28 pixels side by side, so image 3 is cut from x 84 to 112.
    QPixmap image = strip.copy(i * 28, 0, 28, 28);
    image.setMask(image.createMaskFromColor(QColor(255, 0, 255)));
    return image;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Template and menus

void CMainDlg::BuildTemplate() {
    // Creates the widgets under m_pClient and enters them in m_items by id. GetDlgItem, Place and
    // Rect work through that map, so a control left out of it is also missed when CreateToolBar
    // moves the controls down. The geometry set here is the template's; LayoutTransport and OnSize
    // replace much of it.
    m_pMenuBar = new QMenuBar(this);
    // Keeps the bar inside the window on platforms that would otherwise show it in the system's
    // own menu bar; resizeEvent reserves room for it above the client area.
    m_pMenuBar->setNativeMenuBar(false);
    m_pClient = new QWidget(this);
    m_pClient->setObjectName("client");
    m_pClient->setAutoFillBackground(true);
    QPalette pal = m_pClient->palette();
    pal.setColor(QPalette::Window, m_BkBrush);
    m_pClient->setPalette(pal);
    // Resizes of the client area reach OnSize through this filter, but eventFilter ignores them
    // until SetupControls has set m_bSetupDone.
    m_pClient->installEventFilter(this);

    for (const TemplateItem& t : kLines) {
        QFrame* f = MakeLine(m_pClient, t.id == IDC_PANEL_FRAME);
        m_items[t.id] = f;
        f->setGeometry(MakeRect(t.l, t.t, t.r, t.b));
    }
    // The controls made here must stay CXColorStatic objects, because SetColors and SetBoldLabels
    // cast the entries for the three label ids to that type without a check.
    auto label = [this](int id, const QString& text, const QRect& r) {
        auto* l = new CXColorStatic(m_pClient, text);
        l->setObjectName(QString("label%1").arg(id));
        l->setGeometry(r);
        m_items[id] = l;
        return l;
    };
    label(IDC_LABEL_NAME, "Name", MakeRect(12, 16, 170, 28));
    label(IDC_LABEL_NUMBER, "Telephone Number", MakeRect(12, 52, 180, 64));
    label(IDC_LABEL_TIME, "Recording Time", MakeRect(12, 90, 180, 102));
    auto edit = [this](int id, const QRect& r) {
        auto* e = new QLineEdit(m_pClient);
        e->setObjectName(QString("edit%1").arg(id));
        // The three fields are displays, filled by SetCallerDisplay and reset by
        // ClearCallerDisplay, so the user can select and copy text but not edit it.
        e->setReadOnly(true);
        e->setGeometry(r);
        m_items[id] = e;
        return e;
    };
    m_edtName = edit(IDC_NAME, MakeRect(12, 31, 180, 49));
    m_edtNumber = edit(IDC_NUMBER, MakeRect(12, 67, 180, 85));
    m_edtTime = edit(IDC_TIME, MakeRect(12, 105, 180, 123));
    m_edtTime->setText("00:00:00");
    m_edtTime->setAlignment(Qt::AlignRight);

    // Stays hidden and serves as a placeholder: CreateSpectrum reads its rectangle for the bars.
    // It has to be in m_items so that it moves down with the rest before that happens.
    auto* spectrumFrame = MakeLine(m_pClient, true);
    spectrumFrame->setGeometry(MakeRect(190, 12, 388, 130));
    spectrumFrame->hide();
    m_items[IDC_SPECTRUM_FRAME] = spectrumFrame;
    auto* hiddenSlider = new QSlider(Qt::Horizontal, m_pClient);
    hiddenSlider->hide();
    m_items[IDC_HIDDEN_SLIDER] = hiddenSlider;

    auto button = [this](int id, const QString& text) {
        auto* b = new CThemedButton(m_pClient);
        b->setObjectName(QString("button%1").arg(id));
        b->setText(text);
        SetDlgCtrlID(b, id);
        m_items[id] = b;
        // The id is captured by value because the lambda outlives this call. Button clicks thus
        // take the same OnCommand route as menu and toolbar commands.
        connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(UINT(id)); });
        return b;
    };
    m_btnRec = button(IDC_REC, "Record");
    m_btnStop = button(IDC_STOP, "Stop");
    m_btnPlay = button(IDC_PLAY, "Play");
    m_btnHold = button(IDC_HOLD, "Hold");
    m_btnContinue = button(IDC_CONTINUE, "Continue");
    // Continue shares its rectangle with Hold, so the two are meant to be shown one at a time.
    // Hold is the one visible at the start.
    m_btnContinue->hide();

    // These lines, the tick marks and the two sliders get no geometry here; LayoutTransport places
    // them by id.
    m_items[IDC_LINE_TRANSPORT] = MakeLine(m_pClient, false);
    m_items[IDC_LINE_VOLUME] = MakeLine(m_pClient, false);
    for (int id = IDC_TICK_FIRST; id <= IDC_TICK_LAST; ++id)
        m_items[id] = MakeLine(m_pClient, false);
    m_sldPosition = new QSlider(Qt::Horizontal, m_pClient);
    m_sldPosition->setObjectName("position");
    m_items[IDC_POSITION] = m_sldPosition;
    m_sldVolume = new QSlider(Qt::Vertical, m_pClient);
    m_sldVolume->setObjectName("volume");
    // A vertical track bar has its lowest value at the top.
    m_sldVolume->setInvertedAppearance(true);
    m_items[IDC_VOLUME] = m_sldVolume;

    m_tabUpper = new CCustomTabCtrl(m_pClient);
    m_tabUpper->setObjectName("tabUpper");
    m_tabUpper->setGeometry(MakeRect(408, 8, 792, 232));
    m_items[IDC_TAB_UPPER] = m_tabUpper;
    m_tabLower = new CCustomTabCtrl(m_pClient);
    m_tabLower->setObjectName("tabLower");
    m_tabLower->setGeometry(MakeRect(195, 245, 792, 500));
    m_items[IDC_TAB_LOWER] = m_tabLower;
    auto* treeFrame = MakeLine(m_pClient, true);
    treeFrame->setGeometry(MakeRect(7, 245, 184, 500));
    m_items[IDC_TREE_FRAME] = treeFrame;
    m_treeUsers = CreateUserTree(this, m_pClient, UserTreeKind::Main);
    m_treeUsers->setObjectName("userTree");
    m_treeUsers->setHeaderHidden(true);
    m_treeUsers->setGeometry(MakeRect(9, 250, 177, 498));
    // Mouse events of an item view arrive at its viewport, not at the view itself. Watching the
    // viewport also gives positions in the coordinates that itemAt expects in OnTreeClick.
    m_treeUsers->viewport()->installEventFilter(this);
    m_items[IDC_USER_TREE] = m_treeUsers;
    // Template static 1092 marks the splitter's place.
    auto* splitterPlace = new QFrame(m_pClient);
    // SetupControls reads this rectangle, deletes the frame and puts the real splitter bar under
    // the same id.
    splitterPlace->setGeometry(MakeRect(187, 245, 192, 500));
    splitterPlace->hide();
    m_items[IDC_SPLITTER] = splitterPlace;

    BuildMenus();
}

// Adds a menu entry that sends its id to OnCommand and can be found again through MenuCommand. The
// id is also kept as the action's data and in its object name.
QAction* CMainDlg::AddCommand(QMenu* menu, UINT id, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString("command%1").arg(id));
    a->setData(id);
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    // The first action made for an id is the one MenuCommand returns. A later entry with the same
    // id would still run its command, but changes to text or enabled state would not reach it.
    if (!m_commands.count(id)) m_commands[id] = a;
    return a;
}

// Runs at the end of BuildTemplate, before CreateToolBar, which hangs m_pSearchPopup on the search
// button. The window owns the pop-up, since setMenu on a tool button does not take ownership.
void CMainDlg::BuildMenus() {
    // Menu 133.
    QMenu* file = m_pMenuBar->addMenu("File");
    QMenu* fileNew = file->addMenu("New");
    AddCommand(fileNew, ID_FILE_NEW_EXCEL, "MS Excel");
    QMenu* import = file->addMenu("Import");
    AddCommand(import, ID_IMPORT_ADDRESS_OUTLOOK, "Address(MS Outlook)");
    AddCommand(import, ID_IMPORT_ADDRESS_EXCEL, "Address(MS Excel)");
    QMenu* exportMenu = file->addMenu("Export");
    AddCommand(exportMenu, ID_EXPORT_CALL_LIST, "Call List");
    AddCommand(exportMenu, ID_EXPORT_ADDRESS_BOOK, "Address Book");
    file->addSeparator();
    QMenu* print = file->addMenu("Print");
    AddCommand(print, ID_PRINT_CALL_LIST, "Call List");
    AddCommand(print, ID_PRINT_ADDRESS_BOOK, "Address Book");
    file->addSeparator();
    AddCommand(file, ID_FILE_EXIT, "Exit");

    QMenu* view = m_pMenuBar->addMenu("View");
    QMenu* search = view->addMenu("Search");
    AddCommand(search, ID_SEARCH_CALL_LIST, "Call List");
    AddCommand(search, ID_SEARCH_ADDRESS_BOOK, "Address Book");
    AddCommand(view, ID_VIEW_SIMPLE_MODE, "Simple Mode");
    AddCommand(view, ID_VIEW_DISK_INFO, "Disk Info");

    QMenu* controls = m_pMenuBar->addMenu("Controls");
    AddCommand(controls, ID_CONTROLS_RECORD, "Record");
    AddCommand(controls, ID_CONTROLS_PLAY, "Play");
    AddCommand(controls, ID_CONTROLS_STOP, "Stop");
    AddCommand(controls, ID_CONTROLS_HOLD, "Hold");
    controls->addSeparator();
    QMenu* volume = controls->addMenu("Volume");
    AddCommand(volume, ID_VOLUME_UP, "Up");
    AddCommand(volume, ID_VOLUME_DOWN, "Down");

    QMenu* tools = m_pMenuBar->addMenu("Tools");
    AddCommand(tools, ID_TOOLS_OPTION, "Option...");
    AddCommand(tools, ID_TOOLS_SETTING, "Setting...");
    QMenu* language = tools->addMenu("Language");
    AddCommand(language, ID_LANGUAGE_ENGLISH, "English");
    AddCommand(language, ID_LANGUAGE_LOCAL, "Local Language");
    QMenu* backup = tools->addMenu("Backup");
    AddCommand(backup, ID_BACKUP_AUTO, "Auto");
    AddCommand(backup, ID_BACKUP_MANUAL, "Manual");

    QMenu* about = m_pMenuBar->addMenu("About");
    AddCommand(about, ID_ABOUT, "About");

    // Connecting the five top menus is enough: a submenu opens from its parent, whose aboutToShow
    // has by then updated the states.
    for (QMenu* m : {file, view, controls, tools, about})
        connect(m, &QMenu::aboutToShow, this, &CMainDlg::UpdateMenuStates);

    // Tray menu 204 and search pop-up 257: their commands reach the window as menu commands do.
    m_pTrayMenu = new QMenu(this);
    m_pTrayMenu->setObjectName("trayMenu");
    // The pairs deduce const char* for the text, not arrays of different lengths, which lets the
    // braced list have one element type. These actions bypass AddCommand, so
    // MenuCommand(ID_FILE_EXIT) still returns the entry in the File menu.
    for (auto [id, text] : {std::pair{ID_TRAY_SHOW, "Show"}, std::pair{ID_FILE_EXIT, "Exit"}}) {
        QAction* a = m_pTrayMenu->addAction(text);
        a->setData(id);
        // The id is copied by an init-capture because a structured binding cannot be captured by
        // name before C++20.
        connect(a, &QAction::triggered, this, [this, id = id] { OnCommand(id); });
    }
    m_pSearchPopup = new QMenu(this);
    m_pSearchPopup->setObjectName("searchPopup");
    for (auto [id, text] : {std::pair{ID_SEARCHPOP_CALL_LIST, "Call List"},
                            std::pair{ID_SEARCHPOP_ADDRESS_BOOK, "Address Book"}}) {
        QAction* a = m_pSearchPopup->addAction(text);
        a->setData(id);
        connect(a, &QAction::triggered, this, [this, id = id] { OnCommand(id); });
    }
    // The captions are looked up again at each opening, so the English texts given above are
    // replaced before the user sees them.
    connect(m_pSearchPopup, &QMenu::aboutToShow, this, &CMainDlg::OnSearchDropDown);
}

// Copies the state of the transport buttons to the Controls menu, so code that enables or disables
// a button need not touch the menu. BuildMenus adds no action for ID_TOOLBAR_EMAIL; MenuCommand
// returns null for such an id and the loop passes over it.
void CMainDlg::UpdateMenuStates() {
    // The menu's enabled states are made current whenever a menu opens.
    for (UINT id : {ID_IMPORT_ADDRESS_OUTLOOK, ID_TOOLBAR_EMAIL, ID_SEARCH_CALL_LIST, ID_VIEW_SIMPLE_MODE,
                    ID_TOOLS_OPTION})
        if (QAction* a = MenuCommand(id)) a->setEnabled(true);
    if (!m_btnRec) return;
    // The four results are used without a null test, so BuildMenus must keep adding these control
    // ids.
    MenuCommand(ID_CONTROLS_RECORD)->setEnabled(m_btnRec->isEnabled());
    MenuCommand(ID_CONTROLS_PLAY)->setEnabled(m_btnPlay->isEnabled());
    MenuCommand(ID_CONTROLS_STOP)->setEnabled(m_btnStop->isEnabled());
    // Hold and Continue share one menu entry, which follows whichever button is in place.
    // isVisibleTo asks whether Hold would show if the client area did, so the answer is right even
    // while the window itself is hidden.
    MenuCommand(ID_CONTROLS_HOLD)
        ->setEnabled(m_btnHold->isVisibleTo(m_pClient) ? m_btnHold->isEnabled() : m_btnContinue->isEnabled());
}

void CMainDlg::OnSearchDropDown() {
    // Entries are recognised by the id in their data, since their texts change with what
    // theApp.Msg returns.
    for (QAction* a : m_pSearchPopup->actions()) {
        if (a->data().toUInt() == ID_SEARCHPOP_CALL_LIST)
            a->setText(theApp.Msg("#:maintab_rightdown_calllist"));
        if (a->data().toUInt() == ID_SEARCHPOP_ADDRESS_BOOK)
            a->setText(theApp.Msg("#:maintab_rightdown_address"));
    }
}

// Returns null for an unknown id. Place and PlaceLabel then do nothing and Rect gives an empty
// rectangle, so layout code can name a control that does not exist.
QWidget* CMainDlg::GetDlgItem(int id) const {
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

QAction* CMainDlg::MenuCommand(UINT id) const {
    auto it = m_commands.find(id);
    return it == m_commands.end() ? nullptr : it->second;
}

// The map stays empty when CreateToolBar finds no bitmap, so callers have to expect null.
QToolButton* CMainDlg::ToolbarButton(UINT id) const {
    auto it = m_toolButtons.find(id);
    return it == m_toolButtons.end() ? nullptr : it->second;
}

void CMainDlg::Place(int id, const QRect& r) {
    if (QWidget* w = GetDlgItem(id)) w->setGeometry(r);
}

// Keeps the bottom edge of the rectangle and lets the label grow upwards when its font needs more
// height, so it does not run into the field below. With y 16 to 28 and a size hint of 15 pixels,
// the label takes y 13 to 28.
void CMainDlg::PlaceLabel(int id, const QRect& r) {
    QWidget* w = GetDlgItem(id);
    if (!w) return;
    const int height = std::max(r.height(), w->sizeHint().height());
    w->setGeometry(r.left(), r.bottom() + 1 - height, r.width(), height);
}

QRect CMainDlg::Rect(int id) const {
    QWidget* w = GetDlgItem(id);
    return w ? w->geometry() : QRect();
}

// ---------------------------------------------------------------------------------------------
// Control set-up

BOOL CMainDlg::SetupControls() {
    // The toolbar comes first because it moves the controls that exist by then. The later steps
    // use coordinates that already include that shift, and the status bar and splitter bar are
    // made afterwards so they are not moved. A missing toolbar bitmap makes the result FALSE, but
    // the remaining set-up still runs.
    const BOOL toolbar = CreateToolBar();
    ShowToolbarTexts();
    CreateSpectrum();
    LayoutTransport();
    CreateTabPages();

    m_StatusBar = new CMainStatusBar(m_pClient);
    // The order here gives the pane numbers 0, 1 and 2 that UpdateStatusBar uses.
    m_StatusBar->SetIndicators({ID_INDICATOR_STATUS, ID_INDICATOR_ONLINE, ID_INDICATOR_DISK});
    m_StatusBar->setGeometry(0, m_pClient->height() - m_StatusBar->height(), m_pClient->width(),
                             m_StatusBar->height());
    m_StatusBar->show();
    m_items[AFX_IDW_STATUS_BAR] = m_StatusBar;

    // The splitter bar in the place of template static 1092, narrowed to x 187-192.
    const QRect place = Rect(IDC_SPLITTER);
    // The place has been copied above because the frame is gone after this. m_items keeps the old
    // pointer until the new bar is stored below, so nothing may look up IDC_SPLITTER in between.
    delete GetDlgItem(IDC_SPLITTER);
    m_Splitter = new CSplitterBar(m_pClient);
    m_Splitter->setObjectName("splitter");
    m_Splitter->Create(0, MakeRect(187, place.top(), 192, Bottom(place)), m_pClient, IDC_SPLITTER);
    m_Splitter->SetDragRange(200, 300, -1);
    connect(m_Splitter, &CSplitterBar::Moved, this, [this](int delta) { LayoutBySplitter(delta); });
    m_Splitter->show();
    m_items[IDC_SPLITTER] = m_Splitter;

    m_sldVolume->setRange(0, 250);
    m_sldVolume->setValue(125);
    m_StatusBar->update();
    // Opens the way for OnSize. Until now resizes, including the one made by CreateToolBar, were
    // ignored because the status bar and splitter it uses did not exist. The direct call that
    // follows makes up for them.
    m_bSetupDone = true;
    OnSize(m_pClient->width(), m_pClient->height());
    return toolbar;
}

// Builds the bar and makes room for it. It must run once: a second call would move the controls
// down by another 38 pixels and make the window taller again.
BOOL CMainDlg::CreateToolBar() {
    m_ToolBar = new QToolBar(m_pClient);
    m_ToolBar->setObjectName("toolbar");
    m_ToolBar->setMovable(false);
    m_ToolBar->setFloatable(false);
    m_ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_ToolBar->setIconSize(QSize(28, 28));
    m_ToolBar->setContentsMargins(0, 0, 0, 0);
    m_items[AFX_IDW_TOOLBAR] = m_ToolBar;

    // Toolbar 136: five buttons on images 0-4 of bitmap 149.
    const QPixmap strip = ToolbarBitmap();
    // Leaves before any button is made or any control moved. The bar itself is already in
    // m_ToolBar and m_items, so OnSize can still use it.
    if (strip.isNull()) return FALSE;
    const CToolbarImages images = MakeToolbarImages(strip.toImage());
    // The position in this list is also the image number in the strip, so the order of the two
    // must agree.
    const UINT ids[] = {ID_BACKUP_MANUAL, ID_TOOLBAR_EMAIL, ID_SEARCH_CALL_LIST, ID_VIEW_SIMPLE_MODE,
                        ID_TOOLS_OPTION};
    for (int i = 0; i < 5; ++i) {
        auto* b = new QToolButton(m_ToolBar);
        b->setObjectName(QString("tool%1").arg(ids[i]));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIconSize(QSize(28, 28));
        // Besides dropping the border, auto-raise makes Qt use the icon's Active look under the
        // mouse, which is where the hot image appears.
        b->setAutoRaise(true);
        // Three looks from the strip: normal (slightly lighter), hot (as drawn), disabled (grey).
        QIcon icon;
        if (i < images.normal.size() && i < images.hot.size() && i < images.disabled.size()) {
            icon.addPixmap(images.normal[i], QIcon::Normal);
            icon.addPixmap(images.hot[i], QIcon::Active);
            icon.addPixmap(images.disabled[i], QIcon::Disabled);
        } else {
            // With a single pixmap set, Qt derives the disabled look from it by itself.
            icon.addPixmap(StripImage(strip, i), QIcon::Normal);
        }
        b->setIcon(icon);
        const UINT id = ids[i];
        if (id == ID_SEARCH_CALL_LIST) {
            // In this mode the arrow part opens the pop-up, while a click on the button's face
            // still sends ID_SEARCH_CALL_LIST.
            b->setMenu(m_pSearchPopup);
            b->setPopupMode(QToolButton::MenuButtonPopup);
        }
        connect(b, &QToolButton::clicked, this, [this, id] { OnCommand(id); });
        m_ToolBar->addWidget(b);
        m_toolButtons[id] = b;
    }
    m_ToolBar->adjustSize();
    const int height = kToolbarButtonHeight + 4;
    m_ToolBar->setGeometry(0, 0, std::max(m_pClient->width(), 800), height);
    m_ToolBar->show();

    // Every control moves down by the room the bar takes; the window grows by as much.
    for (auto& [id, w] : m_items)
        if (w != m_ToolBar && w->parentWidget() == m_pClient) w->move(w->x(), w->y() + height);
    // Only direct children of the client area were moved, because other widgets' positions count
    // from their own parent. The window grows by the same 38 pixels so that the lower controls
    // keep their room.
    resize(width(), this->height() + height);
    return TRUE;
}

void CMainDlg::CreateSpectrum() {
    // The spectrum and level bars take the place of the hidden frame 1017, moved to left 190,
    // right 388 and bottom 165.
    const QRect frame = Rect(IDC_SPECTRUM_FRAME);
    // The frame's top is 12 in the template and 50 after the toolbar's shift, so the bars cover y
    // 50 to 165. The bars copy the frame's rectangle, so it has to be set first.
    Place(IDC_SPECTRUM_FRAME, MakeRect(190, frame.top(), 388, 165));
    m_pSpectrum = new CSpectrumBars(m_pClient);
    m_pSpectrum->setGeometry(Rect(IDC_SPECTRUM_FRAME));
    m_pSpectrum->show();
    m_items[IDC_SPECTRUM] = m_pSpectrum;
}

// Sets the looks, the starting states and the fixed places of the transport row. The coordinates
// already include the toolbar's height and are not recomputed by OnSize.
void CMainDlg::LayoutTransport() {
    const struct {
        CThemedButton* button;
        int icon;
    } icons[] = {{m_btnRec, IDI_REC},
                 {m_btnStop, IDI_STOP},
                 {m_btnHold, IDI_HOLD},
                 {m_btnContinue, IDI_CONTINUE},
                 {m_btnPlay, IDI_PLAY}};
    for (const auto& i : icons) {
        i.button->AttachThemeLibrary(&m_ThemeLib);
        // The icon at 20 pixels leaves room for the longer German captions.
        i.button->SetIconHandles(QIcon(TransportIcon(i.icon).pixmap(20, 20)));
        QFont f = i.button->font();
        f.setPixelSize(10);
        i.button->setFont(f);
    }
    // This is the idle state: Record and Play available, Stop and Hold not. OnTreeClick takes
    // Record and Play both being enabled as the sign that it may clear the caller display.
    m_btnStop->setEnabled(false);
    m_btnHold->setEnabled(false);
    m_btnRec->setEnabled(true);
    m_btnPlay->setEnabled(true);
    // The buttons are 74 pixels wide with one pixel between them: 15 to 89, 90 to 164, 165 to 239
    // and 240 to 314.
    Place(IDC_REC, MakeRect(15, 180, 89, 230));
    Place(IDC_STOP, MakeRect(90, 180, 164, 230));
    Place(IDC_PLAY, MakeRect(165, 180, 239, 230));
    Place(IDC_HOLD, MakeRect(240, 180, 314, 230));
    Place(IDC_CONTINUE, MakeRect(240, 180, 314, 230));
    Place(IDC_LINE_TRANSPORT, MakeRect(12, 240, 390, 242));
    Place(IDC_POSITION, MakeRect(12, 243, 390, 267));
    Place(IDC_VOLUME, MakeRect(344, 174, 371, 238));
    Place(IDC_LINE_VOLUME, MakeRect(324, 174, 326, 240));
    // The tick marks stand on both sides of the volume slider, nine pixels apart and two high. The
    // first six ids go to the left and the next six to the right, so for i = 2 the ids at offsets
    // 2 and 8 both sit at y 202 to 204.
    const int ys[] = {184, 193, 202, 211, 220, 229};
    for (int i = 0; i < 6; ++i) {
        Place(IDC_TICK_FIRST + i, MakeRect(334, ys[i], 341, ys[i] + 2));
        Place(IDC_TICK_FIRST + 6 + i, MakeRect(375, ys[i], 382, ys[i] + 2));
    }
    // Has to come last, since whether a caption fits depends on the icon, font and button size set
    // above.
    FitTransportCaptions();
}

// Gives the whole row one arrangement. The icons first go back beside the captions so that the
// test does not depend on an earlier result; if one caption is too long, all five buttons get the
// icon above, not just that one.
void CMainDlg::FitTransportCaptions() {
    CThemedButton* const buttons[] = {m_btnRec, m_btnStop, m_btnPlay, m_btnHold, m_btnContinue};
    for (CThemedButton* b : buttons)
        b->SetIconAbove(FALSE);
    bool fits = true;
    for (CThemedButton* b : buttons)
        fits = fits && b->CaptionFits();
    if (fits) return;
    for (CThemedButton* b : buttons)
        b->SetIconAbove(TRUE);
}

// Existing pages are removed first, so a repeated call does not double the tabs. The page pointers
// may be null, hence the tests before each use.
void CMainDlg::CreateTabPages() {
    m_tabUpper->RemoveAllPages();
    m_tabLower->RemoveAllPages();
    // The call-details and address-entry pages (upper) and the call-list and address-book pages
    // (lower) come with their subsystems; until then the tabs carry their captions only.
    m_tabUpper->AddPage(m_pCallInfoPage, "Call Info", 0);
    m_tabUpper->AddPage(m_pAddressPage, "Address", 1);
    m_tabLower->AddPage(m_pCallListPage, "Call List", 0);
    m_tabLower->AddPage(m_pAddressBookPage, "Address Book", 2);
    // A provisional size; the OnSize call at the end of SetupControls fits the page to its tab.
    if (m_pAddressBookPage) m_pAddressBookPage->setGeometry(0, 30, width() - 150, height() - 330);
    ShowAllCalls();
    if (m_pAddressBookPage) m_pAddressBookPage->StartLoad();
    // Comes after ShowAllCalls, which fills the list, and is skipped for an empty list, where
    // there is no row 0.
    if (m_pCallListPage && m_pCallListPage->GetItemCount() > 0) m_pCallListPage->SelectRow(0);
}

void CMainDlg::SetColors() {
    for (CCustomTabCtrl* tab : {m_tabUpper, m_tabLower}) {
        tab->SetBackColor(FromQColor(m_BkBrush));
        tab->SetDrawMode(0);
        tab->setFont(m_TabFont);
    }
    CCustomTabCtrl::SetLookFlags(TRUE, 0);
    for (int id : {IDC_LABEL_NUMBER, IDC_LABEL_NAME, IDC_LABEL_TIME})
        static_cast<CXColorStatic*>(GetDlgItem(id))->SetBackColor(FromQColor(m_BkBrush));
    static_cast<CXColorStatic*>(GetDlgItem(IDC_LABEL_NUMBER))->SetFlatBorder(FALSE);
    // Bold text can need more height, so the labels are placed again as part of this step.
    SetBoldLabels();
    m_edtNumber->setTextMargins(1, 0, 1, 0);
    m_edtName->setTextMargins(1, 0, 1, 0);
    m_edtTime->setTextMargins(4, 0, 1, 0);
    for (QLineEdit* e : {m_edtNumber, m_edtName, m_edtTime})
        SetEditFont(e, m_DisplayFont);
}

void CMainDlg::SetBoldLabels() {
    for (int id : {IDC_LABEL_NUMBER, IDC_LABEL_NAME, IDC_LABEL_TIME}) {
        static_cast<CXColorStatic*>(GetDlgItem(id))->SetBoldFont(TRUE);
        // Placing a label in its own rectangle keeps its bottom edge and lets it grow to the new
        // size hint. It does not shrink, so repeating the call changes nothing further.
        PlaceLabel(id, Rect(id));
    }
}

// ---------------------------------------------------------------------------------------------
// Sizes

void CMainDlg::resizeEvent(QResizeEvent* e) {
    // Only the menu bar and the client area are placed here. Setting the client's geometry sends
    // it a resize event, which eventFilter turns into OnSize for the controls inside. The lower
    // limit of 0 covers a window shorter than its menu bar.
    CMainDlgBase::resizeEvent(e);
    const int menu = m_pMenuBar->sizeHint().height();
    m_pMenuBar->setGeometry(0, 0, width(), menu);
    m_pClient->setGeometry(0, menu, width(), std::max(0, height() - menu));
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* e) {
    // The client already has its new size when this event arrives, so its width and height can be
    // read directly. The event is passed on below, not consumed.
    if (watched == m_pClient && e->type() == QEvent::Resize && m_bSetupDone)
        OnSize(m_pClient->width(), m_pClient->height());
    // The client's filter is installed before the tree is created, so the pointer is tested first.
    // A release of any mouse button counts as a click.
    if (m_treeUsers && watched == m_treeUsers->viewport() && e->type() == QEvent::MouseButtonRelease)
        OnTreeClick(static_cast<QMouseEvent*>(e)->position().toPoint());
    return CMainDlgBase::eventFilter(watched, e);
}

// Lays out the client area for the size cx by cy. The order matters: each step reads back
// rectangles set by earlier ones, from the border lines to the splitter, then the lower tab, the
// upper tab and the caller panel.
void CMainDlg::OnSize(int cx, int cy) {
    if (!m_bSetupDone) return;
    GetDlgItem(IDC_SEPARATOR)->setVisible(cy > 300);
    const int sbHeight = m_StatusBar->height();
    m_StatusBar->setGeometry(0, cy - sbHeight, cx, sbHeight);
    const int sbTop = cy - sbHeight;
    m_ToolBar->setGeometry(0, 0, cx, m_ToolBar->height());

    const QRect left = Rect(IDC_LINE_LEFT);
    // The left line runs three pixels past the top of the status bar to meet the end of the bottom
    // line. With cy 560 and a status bar of 20, it ends at 543 and the bottom line covers 540 to
    // 543.
    Place(IDC_LINE_LEFT, MakeRect(0, left.top(), 3, sbTop + 3));
    const QRect top = Rect(IDC_LINE_TOP);
    Place(IDC_LINE_TOP, MakeRect(0, top.top(), cx, top.top() + 3));
    Place(IDC_SEPARATOR, MakeRect(0, 275, cx + 5, 278));
    const QRect separator = Rect(IDC_SEPARATOR);
    const QRect middle = Rect(IDC_LINE_MIDDLE);
    Place(IDC_LINE_MIDDLE, MakeRect(400, middle.top(), 403, separator.top()));
    const QRect right = Rect(IDC_LINE_RIGHT);
    Place(IDC_LINE_RIGHT, MakeRect(cx - 3, right.top(), cx, sbTop));
    Place(IDC_LINE_BOTTOM, MakeRect(0, sbTop, cx, sbTop + 3));
    const int bottomLine = Rect(IDC_LINE_BOTTOM).height();

    // The splitter's left edge is the one horizontal value kept from before, so a dragged position
    // survives a resize. With the bar at 187 the frame ends at 184, the bar returns to 187 and
    // ends at 190, and the lower tab starts at 195.
    const QRect splitter = Rect(IDC_SPLITTER);
    Place(IDC_TREE_FRAME,
          MakeRect(7, Bottom(separator) + 5, splitter.left() - 3, cy - (sbHeight + bottomLine + 1)));
    const QRect treeFrame = Rect(IDC_TREE_FRAME);
    Place(IDC_USER_TREE,
          MakeRect(9, Bottom(separator) + 10, Right(treeFrame) - 7, cy - (sbHeight + bottomLine + 3)));
    Place(IDC_SPLITTER,
          MakeRect(Right(treeFrame) + 3, treeFrame.top(), Right(treeFrame) + 6, Bottom(treeFrame)));
    const QRect split = Rect(IDC_SPLITTER);
    const QRect rightLine = Rect(IDC_LINE_RIGHT);
    Place(IDC_TAB_LOWER, MakeRect(Right(split) + 5, split.top(), rightLine.left() - 5, Bottom(split)));
    // The page rectangles count from the tab control's own corner, not the client's. The top 24
    // pixels are left free for the tabs.
    const QRect lower = m_tabLower->rect();
    for (QWidget* page : {static_cast<QWidget*>(m_pCallListPage), static_cast<QWidget*>(m_pAddressBookPage)})
        if (page) page->setGeometry(MakeRect(2, 24, Right(lower) - 3, Bottom(lower) - 3));

    const QRect mid = Rect(IDC_LINE_MIDDLE);
    // Five pixels of margin on each side are added after the rectangle is formed. For cx 800 the
    // middle line ends at 403 and the right line starts at 797, which puts the tab at x 408 to
    // 792.
    Place(IDC_TAB_UPPER,
          MakeRect(Right(mid), mid.top() + 5, rightLine.left(), separator.top()).adjusted(5, 5, -5, -5));
    const QRect upper = m_tabUpper->rect();
    for (QWidget* page : {static_cast<QWidget*>(m_pCallInfoPage), static_cast<QWidget*>(m_pAddressPage)})
        if (page) page->setGeometry(MakeRect(2, 24, Right(upper) - 3, Bottom(upper) - 3));

    // The mode changes only when both measures are on the same side of the limits. At 600 by 300,
    // or at exactly 470 wide, it stays as it was, so the toolbar does not flip while one edge is
    // dragged.
    if (cx < 470 && cy < 350) {
        HideToolbarTexts();
        m_bFullMode = 0;
    } else if (cx > 470 && cy > 350) {
        ShowToolbarTexts();
        m_bFullMode = 1;
    }

    Place(IDC_PANEL_FRAME, MakeRect(5, mid.top() + 5, mid.left() - 5, Bottom(mid) - 5));
    const QRect frame = Rect(IDC_PANEL_FRAME);
    const int x = Rect(IDC_NAME).left();
    const int nameLeft = Rect(IDC_LABEL_NAME).left();
    // The caller fields are stacked, each from the bottom of the one before. With the frame at y
    // 43, the name label ends at 66 and its field covers 69 to 87; the number field covers 109 to
    // 127, the time field 149 to 167, and the line comes at 175, just above the buttons at 180.
    PlaceLabel(IDC_LABEL_NAME, QRect(nameLeft, frame.top() + 11, 158, 12));
    Place(IDC_NAME, QRect(x, Bottom(Rect(IDC_LABEL_NAME)) + 3, 168, 18));
    PlaceLabel(IDC_LABEL_NUMBER, QRect(x, Bottom(Rect(IDC_NAME)) + 6, 168, 12));
    Place(IDC_NUMBER, QRect(x, Bottom(Rect(IDC_LABEL_NUMBER)) + 4, 168, 18));
    PlaceLabel(IDC_LABEL_TIME, QRect(x, Bottom(Rect(IDC_NUMBER)) + 6, 168, 12));
    Place(IDC_TIME, QRect(x, Bottom(Rect(IDC_LABEL_TIME)) + 4, 168, 18));
    const int lineTop = Bottom(Rect(IDC_TIME)) + 8;
    Place(IDC_LINE_PANEL, MakeRect(x, lineTop, Right(frame) - 5, lineTop + 2));

    if (isVisible() && !isMinimized()) UpdateStatusBar();
    m_Splitter->update();
}

void CMainDlg::LayoutBySplitter(int delta) {
    // The tree grows on its right edge and the lower tab moves its left edge by the drag.
    QRect tree = Rect(IDC_USER_TREE);
    tree.setRight(tree.right() + delta);
    Place(IDC_USER_TREE, tree);
    QRect lowerTab = Rect(IDC_TAB_LOWER);
    lowerTab.setLeft(lowerTab.left() + delta);
    Place(IDC_TAB_LOWER, lowerTab);

    // From here the places are taken from the bar's current position, so the final layout does not
    // depend on delta. With the bar at x 220 to 223, the tab starts at 228, the frame ends at 217
    // and the tree at 211.
    const QRect split = Rect(IDC_SPLITTER);
    const QRect rightLine = Rect(IDC_LINE_RIGHT);
    Place(IDC_TAB_LOWER, MakeRect(Right(split) + 5, split.top(), rightLine.left() - 5, Bottom(split)));
    const QRect lower = m_tabLower->rect();
    for (QWidget* page : {static_cast<QWidget*>(m_pCallListPage), static_cast<QWidget*>(m_pAddressBookPage)})
        if (page) page->setGeometry(MakeRect(3, 25, Right(lower) - 3, Bottom(lower) - 3));
    Place(IDC_TREE_FRAME, MakeRect(7, split.top() - 2, split.left() - 3, Bottom(split) + 1));
    const QRect frame = Rect(IDC_TREE_FRAME);
    Place(IDC_USER_TREE, MakeRect(9, frame.top() + 2, Right(frame) - 6, Bottom(frame) - 2));
    update();
}

void CMainDlg::UpdateStatusBar() {
    // If no branch applies, the previous text stays, for example when recording has been started
    // but the recording, hold and play mode flags are all clear.
    if (!m_bRecordStarted && !m_bHold && !m_bRecording && !m_bPlaying)
        m_strStatus = theApp.Msg("#:PANESTOPMESSAGE");
    else if (!m_bPlayMode && m_bRecording && !m_bHold)
        m_strStatus = theApp.Msg("#:PANERECORDMESSAGE");
    else if (m_bPlayMode && !m_bHold)
        m_strStatus = theApp.Msg("#:PANEPLAYMESSAGE");
    else if (m_bHold && !m_bPlayMode)
        m_strStatus = theApp.Msg("#:PANEHOLDRECORDMESSAGE");
    else if (m_bHold && m_bPlayMode)
        m_strStatus = theApp.Msg("#:PANEHOLDPLAYMESSAGE");

    const int w = m_pClient->width();
    // The text above is updated even when nothing is drawn. The last two panes need at least 75 +
    // 185 = 260 pixels, so a wider client is required for the first pane to have any width. At 800
    // the panes are 525, 75 and 200.
    if (!m_StatusBar || isMinimized() || w <= 260) return;
    const int pane2 = std::max(w / 4, 185);
    const int pane1 = 75;
    m_StatusBar->SetPaneInfo(0, ID_INDICATOR_STATUS, 0, w - pane1 - pane2);
    m_StatusBar->SetPaneInfo(1, ID_INDICATOR_ONLINE, 0, pane1);
    m_StatusBar->SetPaneInfo(2, ID_INDICATOR_DISK, 0, pane2);
    m_StatusBar->SetPaneText(0, "  " + m_strStatus);
    m_StatusBar->SetPaneText(1, "   " + m_strOnline);
    m_StatusBar->SetPaneText(2, m_strDiskSpace);
}

void CMainDlg::OnSimpleMode() {
    if (m_bFullMode == 1) {
        // The panel's top is taken in screen coordinates so that its distance from the outer frame
        // includes the title bar and menu. The window then ends 262 pixels below it: with the
        // panel at client y 43 that is y 305, below the position slider, which ends at 267.
        const int frameTop = mapToGlobal(m_pClient->mapTo(this, Rect(IDC_PANEL_FRAME).topLeft())).y();
        SetOuterSize(410, frameTop - frameGeometry().top() + 262);
        // OnSize may already have switched the mode during the resize, but it does so only when
        // both limits are crossed. Setting the texts and the flag here keeps them right in the
        // other cases.
        HideToolbarTexts();
        // The caption names the mode that the next use of the command will bring.
        MenuCommand(ID_VIEW_SIMPLE_MODE)->setText(theApp.Msg("#:menu_normalmode"));
        m_bFullMode = 0;
    } else {
        SetOuterSize(800, 600);
        ShowToolbarTexts();
        MenuCommand(ID_VIEW_SIMPLE_MODE)->setText(theApp.Msg("#:menu_simplemode"));
        m_bFullMode = 1;
    }
}

// ---------------------------------------------------------------------------------------------
// Toolbar texts

void CMainDlg::ShowToolbarTexts() {
    const std::pair<UINT, const char*> texts[] = {{ID_BACKUP_MANUAL, "#:TOOLBARBACKUPMESSAGE"},
                                                  {ID_TOOLBAR_EMAIL, "#:TOOLBARMAILMESSAGE"},
                                                  {ID_SEARCH_CALL_LIST, "#:TOOLBARSEARCHMESSAGE"},
                                                  {ID_VIEW_SIMPLE_MODE, "#:TOOLBARLISTMESSAGE"},
                                                  {ID_TOOLS_OPTION, "#:TOOLBAROPTIONMESSAGE"}};
    // The texts are fetched at each call, so calling this again also picks up changed messages.
    // Ids without a button are skipped.
    for (auto [id, key] : texts)
        SetToolbarButtonText(id, theApp.Msg(key));
}

void CMainDlg::HideToolbarTexts() {
    for (auto& [id, b] : m_toolButtons) {
        b->setText(" ");
        // The fixed width drops from 95 to 40, enough for the 28-pixel icon. SetToolbarButtonText
        // sets both text and width back.
        b->setFixedSize(40, kToolbarButtonHeight);
    }
}

void CMainDlg::SetToolbarButtonText(UINT id, const QString& text) {
    QToolButton* b = ToolbarButton(id);
    if (!b) return;
    b->setText(text);
    b->setFixedSize(95, kToolbarButtonHeight);
}

// ---------------------------------------------------------------------------------------------
// Caller display and items

void CMainDlg::SetCallerDisplay(const QString& first, const QString& last, const QString& number,
                                const QString& time) {
    SetWidgetText(m_edtName, first + " " + last);
    SetWidgetText(m_edtNumber, number);
    m_edtTime->setText(time);
}

void CMainDlg::ClearCallerDisplay() {
    m_edtName->clear();
    m_edtNumber->clear();
    m_edtTime->setText("00:00:00");
}

void CMainDlg::SetItemTextEnable(int id, const QString& text, BOOL enable) {
    QWidget* w = GetDlgItem(id);
    if (!w) return;
    SetWidgetText(w, text);
    w->setEnabled(enable);
}

QString CMainDlg::GetItemText(int id) {
    return GetWidgetText(GetDlgItem(id));
}

void CMainDlg::EmptyClipboardText() {
    // Setting an empty text replaces whatever the clipboard held, including content that is not
    // text.
    if (QClipboard* c = QApplication::clipboard()) c->setText(QString());
}

void CMainDlg::ShowAllCalls() {
    if (!m_pCallListPage) return;
    m_pCallListPage->Refresh("All");
    // The row numbers are reset after the reload, because those from the previous list no longer
    // apply.
    m_pCallListPage->m_nCurRow = 0;
    m_pCallListPage->m_nShownRow = 0;
}

// Chooses the calls to show from the place of the clicked item. A child of root 0 selects that
// user in the backup view, a child of root 2 that user in the main database, and anything else,
// including a click on empty space, selects all calls of the main database.
void CMainDlg::OnTreeClick(const QPoint& pos) {
    QTreeWidgetItem* item = m_treeUsers->itemAt(pos);
    const QString text = item ? item->text(0) : QString();
    // A click on one of these two headings changes nothing. Roots are recognised by their text, so
    // the captions in the tree must match what RootCaption returns.
    if (item && (text == theApp.RootCaption(0) || text == theApp.RootCaption(2))) return;
    QTreeWidgetItem* parent = item ? item->parent() : nullptr;
    const QString parentText = parent ? parent->text(0) : QString();
    QString user = "All";
    if (parent && parentText == theApp.RootCaption(0)) {
        m_bBackupView = 1;
        m_bMainDbView = 0;
        m_bAllCalls = 0;
        user = text;
    } else if (parent && parentText == theApp.RootCaption(2)) {
        m_bMainDbView = 1;
        m_bBackupView = 0;
        m_bAllCalls = 0;
        user = text;
    } else {
        m_bMainDbView = 1;
        m_bBackupView = 0;
        m_bAllCalls = 1;
    }
    if (m_pCallListPage) {
        // The source is set before the reload, so that Refresh runs with the new choice in place.
        m_pCallListPage->m_bMainDb = m_bMainDbView;
        m_pCallListPage->Refresh(user);
    }
    // While either button is disabled the shown caller is left alone, so browsing the tree does
    // not wipe the details of a call being recorded or played.
    if (m_btnRec->isEnabled() && m_btnPlay->isEnabled()) ClearCallerDisplay();
    // The lower tab shows the call list, as a click on its first tab would.
    m_tabLower->GetTabBar()->setCurrentIndex(0);
}

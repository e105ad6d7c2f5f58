#include "address/UserTreeCtrl.h"

#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/MainDlgBase.h"
#include "app/RecordRules.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace {

const QString kUnknown = QStringLiteral("Unknown");

// The pictures of bitmaps 179, 178, 180, 215 and 256: a person, a list, a person on a disk, a
// disk and a group, 16 x 16 on white (transparent).
QIcon DrawTreeImage(int index) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    auto person = [&](QColor c, qreal x, qreal y, qreal s) {
        p.setPen(QPen(c.darker(140), 1));
        p.setBrush(c);
        p.drawEllipse(QRectF(x + 3 * s, y, 5 * s, 5 * s));
        p.drawRoundedRect(QRectF(x + 1 * s, y + 5.5 * s, 9 * s, 5 * s), 2 * s, 2 * s);
    };
    auto disk = [&](qreal x, qreal y, qreal w, qreal h) {
        p.setPen(QPen(QColor(40, 60, 110), 1));
        p.setBrush(QColor(70, 110, 190));
        p.drawRect(QRectF(x, y, w, h));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(x + w * 0.25, y + 0.5, w * 0.5, h * 0.35));
    };
    switch (index) {
    case CUserTreeCtrl::IMG_USER:
        person(QColor(230, 170, 60), 2.5, 2.5, 1.0);
        break;
    case CUserTreeCtrl::IMG_ALLLIST:
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 1.5, 11, 13));
        for (int y = 4; y <= 12; y += 3)
            p.drawLine(QPointF(4.5, y + 0.5), QPointF(11.5, y + 0.5));
        break;
    case CUserTreeCtrl::IMG_BACKUP_USER:
        disk(1.5, 6.5, 9, 8);
        person(QColor(230, 170, 60), 6, 1, 0.8);
        break;
    case CUserTreeCtrl::IMG_BACKUP_ROOT:
        disk(1.5, 1.5, 13, 13);
        break;
    default:
        person(QColor(120, 160, 220), 0.5, 3, 0.9);
        person(QColor(230, 170, 60), 5.5, 4.5, 0.9);
        break;
    }
    return QIcon(pm);
}

bool NameLess(const QString& a, const QString& b) {
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

} // namespace

QString UserNameOf(const QString& storedFirst, const QString& storedLast) {
    const QString first = storedFirst == QLatin1String("(null)") ? QString() : storedFirst;
    const QString last = storedLast == QLatin1String("(null)") ? QString() : storedLast;
    return TrimRight(UnescapeFromDb(first + last));
}

QStringList ReadUserNames(CMainDlgBase* main, bool* failed) {
    QStringList names;
    *failed = false;
    if (!main || !main->m_pDB) return names;
    try {
        CMTDaoRecordset rs(main->m_pDB);
        rs.Open(dbOpenDynaset, "select  user_fname, user_lname from address_tbl", 0);
        names.reserve(int(rs.GetRecordCount()));
        for (; !rs.IsEOF(); rs.MoveNext()) {
            QString name = UserNameOf(rs.GetFieldString(0), rs.GetFieldString(1));
            if (name != kUnknown) names.push_back(std::move(name));
        }
    } catch (const CDaoException&) {
        *failed = true;
    }
    std::stable_sort(names.begin(), names.end(), NameLess);
    return names;
}

CUserTreeCtrl::CUserTreeCtrl(CMainDlgBase* main, QWidget* parent, UserTreeKind kind)
    : CUserTreeBase(parent), m_pMain(main), m_nKind(kind) {
    setHeaderHidden(true);
    setColumnCount(1);
    setIconSize(QSize(16, 16));
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    for (int i = 0; i < 5; ++i)
        m_pImageList.push_back(DrawTreeImage(i));
    if (kind != UserTreeKind::Main) {
        // The copies have a border and keep their selection visible without the focus.
        setFrameShape(QFrame::StyledPanel);
        QPalette pal = palette();
        pal.setColor(QPalette::Inactive, QPalette::Highlight,
                     pal.color(QPalette::Active, QPalette::Highlight));
        pal.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     pal.color(QPalette::Active, QPalette::HighlightedText));
        setPalette(pal);
    }
}

CUserTreeCtrl::~CUserTreeCtrl() = default;

QTreeWidgetItem* CUserTreeCtrl::NewItem(const QString& text, int image) const {
    auto* item = new QTreeWidgetItem(QStringList{text});
    if (image >= 0 && image < m_pImageList.size()) item->setIcon(0, m_pImageList[image]);
    return item;
}

void CUserTreeCtrl::Fill() {
    clear();
    m_hUserRoot = nullptr;
    auto* backup = NewItem("Backup", IMG_BACKUP_ROOT);
    addTopLevelItem(backup);
    bool failed = false;
    const QStringList names = ReadUserNames(m_pMain, &failed);
    if (failed) {
        // The fill stops at the failed read: Backup keeps nothing, the User root is not made.
        m_pMain->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
        return;
    }
    // The names go in as one batch per root, already in sorted order.
    QList<QTreeWidgetItem*> backups, users;
    backups.reserve(names.size() + 1);
    users.reserve(names.size() + 1);
    for (const QString& name : names) {
        backups.push_back(NewItem(name, IMG_BACKUP_USER));
        users.push_back(NewItem(name, IMG_USER));
    }
    backups.push_back(NewItem(kUnknown, IMG_BACKUP_USER));
    users.push_back(NewItem(kUnknown, IMG_USER));
    backup->addChildren(backups);
    addTopLevelItem(NewItem("All List", IMG_ALLLIST));
    m_hUserRoot = NewItem("User", IMG_USER_ROOT);
    addTopLevelItem(m_hUserRoot);
    m_hUserRoot->addChildren(users);
    if (m_nKind != UserTreeKind::Main)
        SetLanguage(m_pMain && m_pMain->m_strLanguage == QLatin1String("English") ? 1 : 2);
}

void CUserTreeCtrl::SetLanguage(int language) {
    theApp.m_nTreeRootIndex = 0;
    CLangFile lang(language);
    const char* keys[] = {"#:main_tree_bakup", "#:main_tree_alllist", "#:main_tree_user"};
    for (int i = 0; i < 3; ++i) {
        const QString text = lang.GetText(keys[i]);
        RenameNextRoot(text);
        theApp.SetRootCaption(i, text);
    }
}

void CUserTreeCtrl::RenameNextRoot(const QString& text) {
    if (topLevelItemCount() == 0) return;
    QTreeWidgetItem* root = topLevelItem(theApp.m_nTreeRootIndex);
    if (root) root->setText(0, text);
    ++theApp.m_nTreeRootIndex;
}

void CUserTreeCtrl::InsertSorted(QTreeWidgetItem* root, const QString& name, int image) {
    // Binary search over the sorted children; a trailing "Unknown" stays last.
    int hi = root->childCount();
    if (hi > 0 && root->child(hi - 1)->text(0) == kUnknown) --hi;
    int lo = 0;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (NameLess(name, root->child(mid)->text(0)))
            hi = mid;
        else
            lo = mid + 1;
    }
    root->insertChild(lo, NewItem(name, image));
}

void CUserTreeCtrl::InsertUser(const QString& name) {
    const QString trimmed = TrimRight(name);
    if (topLevelItemCount() > 0) InsertSorted(topLevelItem(0), trimmed, IMG_BACKUP_USER);
    if (m_hUserRoot) InsertSorted(m_hUserRoot, trimmed, IMG_USER);
}

void CUserTreeCtrl::AddUser(const QString& name) {
    if (m_nKind != UserTreeKind::Main) return;
    if (TrimRight(name) == kUnknown) return; // the trees hold "Unknown" once, last
    InsertUser(name);
}

void CUserTreeCtrl::RemoveUser(const QString& name) {
    if (m_nKind != UserTreeKind::Main) return;
    const QString trimmed = TrimRight(name);
    // Users only: a root whose caption equals the name stays.
    for (int r = 0; r < topLevelItemCount(); ++r) {
        QTreeWidgetItem* root = topLevelItem(r);
        for (int i = root->childCount() - 1; i >= 0; --i)
            if (root->child(i)->text(0) == trimmed) delete root->takeChild(i);
    }
}

void CUserTreeCtrl::mousePressEvent(QMouseEvent* e) {
    // The main tree takes the right click without a menu or a selection change.
    if (m_nKind == UserTreeKind::Main && e->button() == Qt::RightButton) {
        e->accept();
        return;
    }
    CUserTreeBase::mousePressEvent(e);
}

void CUserTreeCtrl::contextMenuEvent(QContextMenuEvent* e) {
    e->accept();
}

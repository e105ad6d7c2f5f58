#include "address/UserTreeCtrl.h"

#include "app/Foundation.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"

#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <thread>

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

QStringList ReadUserNames(const CFoundation& foundation, bool* failed) {
    QStringList names;
    *failed = false;
    if (!foundation.m_pDB) return names;
    try {
        // Read a group at a time, and let another thread at the lock between two groups: the
        // address book's list, filled at the same time, needs it for every cell of its first rows.
        CMTDaoCursor cursor(foundation.m_pDB, "select  user_fname, user_lname from address_tbl");
        while (cursor.Read(256, [&](const CDbRowView& r) {
            QString name = UserNameOf(r.Text(0), r.Text(1));
            if (name != kUnknown) names.push_back(std::move(name));
        }))
            std::this_thread::yield();
    } catch (const CDaoException&) {
        *failed = true;
    }
    std::stable_sort(names.begin(), names.end(), NameLess);
    return names;
}

CUserTreeCtrl::CUserTreeCtrl(CFoundation& foundation, CUserNotice& notice, QWidget* parent, UserTreeKind kind)
    : CUserTreeBase(parent), m_Foundation(foundation), m_Notice(notice), m_nKind(kind) {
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

CUserTreeCtrl::~CUserTreeCtrl() {
    // The read never waits for the window, so it can be joined here.
    ++m_nGeneration;
    if (m_hReadThread.joinable()) m_hReadThread.join();
    qDeleteAll(m_discarded);
}

CUserTreeCtrl::CReadNames::~CReadNames() {
    std::vector<QTreeWidgetItem*> rest;
    Release(&rest);
    qDeleteAll(rest);
}

void CUserTreeCtrl::CReadNames::Release(std::vector<QTreeWidgetItem*>* to) {
    for (size_t i = size_t(next); i < backupItems.size(); ++i) {
        to->push_back(backupItems[i]);
        to->push_back(userItems[i]);
    }
    next = names.size();
    backupItems.clear();
    userItems.clear();
}

void CUserTreeCtrl::Discard(const std::shared_ptr<CReadNames>& read) {
    if (!read) return;
    const bool idle = m_discarded.empty();
    read->Release(&m_discarded);
    if (idle && !m_discarded.empty()) QTimer::singleShot(0, this, [this] { DeleteDiscarded(); });
}

void CUserTreeCtrl::Discard(const QList<QTreeWidgetItem*>& roots) {
    // Deleting a full tree at once would hold the window as long as filling it, and a thread of
    // its own would contend with the window for the one heap: the roots, out of the view already,
    // lose their children a few milliseconds at a time between the window's events.
    const bool idle = m_discarded.empty();
    m_discarded.insert(m_discarded.end(), roots.begin(), roots.end());
    if (idle && !m_discarded.empty()) QTimer::singleShot(0, this, [this] { DeleteDiscarded(); });
}

void CUserTreeCtrl::DeleteDiscarded() {
    QElapsedTimer clock;
    clock.start();
    while (!m_discarded.empty() && !clock.hasExpired(kDeleteMs)) {
        for (int n = 0; n < 64 && !m_discarded.empty(); ++n) {
            QTreeWidgetItem* root = m_discarded.back();
            if (root->childCount() > 0) {
                delete root->takeChild(root->childCount() - 1);
            } else {
                delete root;
                m_discarded.pop_back();
            }
        }
    }
    if (!m_discarded.empty()) QTimer::singleShot(0, this, [this] { DeleteDiscarded(); });
}

QTreeWidgetItem* CUserTreeCtrl::NewItem(const QString& text, int image) const {
    auto* item = new QTreeWidgetItem(QStringList{text});
    if (image >= 0 && image < m_pImageList.size()) item->setIcon(0, m_pImageList[image]);
    return item;
}

void CUserTreeCtrl::Fill() {
    // A fill still running is dropped: its read and its chunks carry the old generation.
    ++m_nGeneration;
    Discard(invisibleRootItem()->takeChildren());
    m_hUserRoot = nullptr;
    // The roots come at once, so callers can select one straight away; the names follow.
    auto* backup = NewItem("Backup", IMG_BACKUP_ROOT);
    addTopLevelItem(backup);
    backup->addChild(NewItem(kUnknown, IMG_BACKUP_USER));
    addTopLevelItem(NewItem("All List", IMG_ALLLIST));
    m_hUserRoot = NewItem("User", IMG_USER_ROOT);
    addTopLevelItem(m_hUserRoot);
    m_hUserRoot->addChild(NewItem(kUnknown, IMG_USER));
    m_bFilling = true;
    m_bNamesIn = false;
    m_bReread = false;
    Discard(m_pPending);
    m_pPending.reset();
    StartRead();
    if (m_nKind != UserTreeKind::Main)
        SetLanguage(m_Foundation.LanguageNumber());
}

void CUserTreeCtrl::StartRead() {
    const unsigned generation = m_nGeneration.load();
    std::thread previous = std::move(m_hReadThread);
    m_hReadThread = std::thread([this, generation, previous = std::move(previous)]() mutable {
        if (previous.joinable()) previous.join();
        if (m_nGeneration.load() != generation) return;
        bool failed = false;
        auto read = std::make_shared<CReadNames>();
        read->names = ReadUserNames(m_Foundation, &failed);
        // The window's thread only inserts them.
        read->backupItems.reserve(size_t(read->names.size()));
        read->userItems.reserve(size_t(read->names.size()));
        for (const QString& name : std::as_const(read->names)) {
            if (m_nGeneration.load() != generation) return;
            read->backupItems.push_back(NewItem(name, IMG_BACKUP_USER));
            read->userItems.push_back(NewItem(name, IMG_USER));
        }
        if (m_nGeneration.load() != generation) return;
        QueueOnThreadOf(this, [this, generation, read = std::move(read), failed] {
            NamesRead(generation, read, failed);
        });
    });
}

void CUserTreeCtrl::NamesRead(unsigned generation, std::shared_ptr<CReadNames> read, bool failed) {
    if (m_nGeneration.load() != generation) return Discard(read);
    if (m_bReread) {
        Discard(read);
        m_bReread = false;
        ++m_nGeneration;
        StartRead();
        return;
    }
    if (failed) {
        // The roots and their "Unknown" stay; no name is listed.
        Discard(read);
        m_Notice.ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
        if (m_nGeneration.load() == generation) EndFill();
        return;
    }
    m_pPending = std::move(read);
    m_bNamesIn = true;
    InsertNextChunk(generation);
}

void CUserTreeCtrl::InsertNextChunk(unsigned generation) {
    if (m_nGeneration.load() != generation || !m_pPending) return;
    CReadNames& p = *m_pPending;
    const qsizetype from = p.next;
    const qsizetype count = std::min(p.names.size() - from, qsizetype(kChunk));
    // The items inserted belong to the tree from here on.
    p.next += count;
    // Fill makes both roots before the names come.
    MergeSorted(topLevelItem(0), p.names.constData() + from, p.backupItems.data() + from, count);
    MergeSorted(m_hUserRoot, p.names.constData() + from, p.userItems.data() + from, count);
    if (p.next < p.names.size())
        QTimer::singleShot(0, this, [this, generation] { InsertNextChunk(generation); });
    else
        EndFill();
}

void CUserTreeCtrl::EndFill() {
    m_pPending.reset();
    m_bNamesIn = false;
    m_bFilling = false;
    emit FillFinished();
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

void CUserTreeCtrl::MergeSorted(QTreeWidgetItem* root, const QString* names, QTreeWidgetItem* const* items,
                                qsizetype count) {
    auto limit = [root] {
        const int n = root->childCount();
        return n > 0 && root->child(n - 1)->text(0) == kUnknown ? n - 1 : n;
    };
    // Names added meanwhile may sit among the children: each run of names that falls between two
    // of them goes in at once.
    int at = 0;
    for (qsizetype i = 0; i < count;) {
        int hi = limit();
        while (at < hi) {
            const int mid = (at + hi) / 2;
            if (NameLess(names[i], root->child(mid)->text(0)))
                hi = mid;
            else
                at = mid + 1;
        }
        const int end = limit();
        qsizetype j = i + 1;
        while (j < count && (at == end || NameLess(names[j], root->child(at)->text(0))))
            ++j;
        root->insertChildren(at, QList<QTreeWidgetItem*>(items + i, items + j));
        at += int(j - i);
        i = j;
    }
}

void CUserTreeCtrl::InsertUser(const QString& name) {
    const QString trimmed = TrimRight(name);
    if (topLevelItemCount() > 0) {
        QTreeWidgetItem* item = NewItem(trimmed, IMG_BACKUP_USER);
        MergeSorted(topLevelItem(0), &trimmed, &item, 1);
    }
    if (m_hUserRoot) {
        QTreeWidgetItem* item = NewItem(trimmed, IMG_USER);
        MergeSorted(m_hUserRoot, &trimmed, &item, 1);
    }
}

void CUserTreeCtrl::AddUser(const QString& name) {
    if (m_nKind != UserTreeKind::Main) return;
    if (TrimRight(name) == kUnknown) return; // the trees hold "Unknown" once, last
    // Before the names of a fill are in, the read may or may not hold this user: read again.
    if (m_bFilling && !m_bNamesIn) {
        m_bReread = true;
        return;
    }
    InsertUser(name);
}

void CUserTreeCtrl::RemoveUser(const QString& name) {
    if (m_nKind != UserTreeKind::Main) return;
    const QString trimmed = TrimRight(name);
    // Users only: a root whose caption equals the name stays.
    for (int r = 0; r < topLevelItemCount(); ++r) {
        QTreeWidgetItem* root = topLevelItem(r);
        for (int i = root->childCount() - 1; i >= 0; --i)
            if (SamePerson(root->child(i)->text(0), trimmed)) delete root->takeChild(i);
    }
    if (!m_bFilling) return;
    if (!m_bNamesIn) {
        m_bReread = true;
        return;
    }
    if (!m_pPending) return;
    // Names of the fill still to come: the user is gone from them too.
    CReadNames& p = *m_pPending;
    qsizetype kept = p.next;
    for (qsizetype i = p.next; i < p.names.size(); ++i) {
        if (SamePerson(p.names[i], trimmed)) {
            delete p.backupItems[size_t(i)];
            delete p.userItems[size_t(i)];
            continue;
        }
        p.names[kept] = p.names[i];
        p.backupItems[size_t(kept)] = p.backupItems[size_t(i)];
        p.userItems[size_t(kept)] = p.userItems[size_t(i)];
        ++kept;
    }
    p.names.resize(kept);
    p.backupItems.resize(size_t(kept));
    p.userItems.resize(size_t(kept));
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

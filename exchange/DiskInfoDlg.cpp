/*
 * Lists the local writable disks and shows the sizes and used share of the chosen one. Choosing a
 * disk runs OnSelChange, which asks the system for fresh byte counts, lets ComputeDiskSizes turn
 * them into texts and gauge values, and has ShowSizes put them on screen. Each move of the window
 * goes through SnapToMain, which may pull it to an edge of the main window. The volume filter, the
 * size arithmetic and the docking are free functions that need no window. Captions start in
 * English and are replaced when the dialog is shown under another language.
 */
#include "exchange/DiskInfoDlg.h"

#include "app/DialogBack.h"
#include "app/LangFile.h"
#include "controls/FlatButton.h"
#include "controls/PieGauge.h"
#include "controls/ctlsys.h"
#include "mainwnd/MainDlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWindow>
#include <climits>

namespace {

// File systems that hold no user data, and those that live on another machine.
const QStringList kPseudo = {"proc",        "sysfs",    "devtmpfs",   "devpts",     "tmpfs",     "ramfs",
                             "cgroup",      "cgroup2",  "securityfs", "debugfs",    "tracefs",   "pstore",
                             "bpf",         "configfs", "fusectl",    "mqueue",     "hugetlbfs", "autofs",
                             "binfmt_misc", "nsfs",     "efivarfs",   "rpc_pipefs", "selinuxfs", "squashfs",
                             "iso9660",     "udf"};
// Types are compared whole, after lower-casing, so a FUSE variant needs its own entry: "sshfs"
// does not cover "fuse.sshfs".
const QStringList kNetwork = {"nfs",   "nfs4",        "cifs", "smb3",   "smbfs",       "ncpfs",
                              "sshfs", "fuse.sshfs",  "afs",  "ceph",   "glusterfs",   "fuse.glusterfs",
                              "davfs", "fuse.davfs2", "9p",   "lustre", "fuse.rclone", "fuse.s3fs"};

} // namespace

QStringList DiskVolumes(const std::vector<CVolume>& mounted) {
    QStringList out;
    for (const CVolume& v : mounted) {
        const QString type = v.type.toLower();
        if (!v.valid || v.readOnly || kPseudo.contains(type) || kNetwork.contains(type)) continue;
        // One root can be reported more than once, for instance when something is mounted over it;
        // it is listed once.
        if (!out.contains(v.root)) out << v.root;
    }
    out.sort();
    return out;
}

std::vector<CVolume> MountedVolumes() {
    std::vector<CVolume> out;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes())
        out.push_back({s.rootPath(), QString::fromLatin1(s.fileSystemType()), s.isValid() && s.isReady(),
                       s.isReadOnly()});
    return out;
}

// Used MB is the difference of the two rounded values, so the three MB figures add up. The GB
// texts are rounded one by one and may not: 1000000000 bytes with 400000000 free show 953, 572 and
// 381 MB, but 0.9, 0.6 and 0.4 GB.
CDiskSizes ComputeDiskSizes(qint64 totalBytes, qint64 freeBytes) {
    CDiskSizes s;
    const qint64 totalMb = totalBytes / 1024 / 1024;
    const qint64 freeMb = freeBytes / 1024 / 1024;
    const qint64 usedMb = totalMb - freeMb;
    auto gb = [](qint64 mb) { return QString::asprintf("%.1f GB", double(mb) / 1024.0); };
    auto mbText = [](qint64 mb) { return QString::asprintf("(%lld MB)", static_cast<long long>(mb)); };
    s.totalGb = gb(totalMb);
    s.usedGb = gb(usedMb);
    s.freeGb = gb(freeMb);
    s.totalMb = mbText(totalMb);
    s.usedMb = mbText(usedMb);
    s.freeMb = mbText(freeMb);
    qint64 max = totalBytes / 1024;
    qint64 pos = (totalBytes - freeBytes) / 1024;
    // Both values are halved together, which keeps their ratio. A 4 TB disk has 4294967296 KB and
    // needs two halvings, down to 1073741824; 1 TB used becomes 268435456, still a quarter.
    while (max > INT_MAX) {
        max /= 2;
        pos /= 2;
    }
    s.pieMax = int(std::max<qint64>(0, max));
    // The total must not be negative, since std::clamp needs its lower bound not above the upper
    // one. OnSelChange turns such totals away before calling.
    s.piePos = int(std::clamp<qint64>(pos, 0, max));
    return s;
}

// Tests the bottom edge first, then the right edge, each only if the dialog overlaps the main
// window along that edge. With a main window at 100,100 of 800 by 600, right is 900 and bottom
// 700: a dialog asked to 300,690 goes to 300,700 with state 2, one asked to 905,300 goes to
// 900,300 with state 1.
QPoint SnapToMain(const QRect& r, QPoint pos, const QSize& size, bool mainMinimized, int* state) {
    const int x = pos.x(), y = pos.y(), w = size.width(), h = size.height();
    // Computed from the width and height because QRect::right() and bottom() lie one pixel short
    // of the true edge.
    const int right = r.x() + r.width(), bottom = r.y() + r.height();
    auto within = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    QPoint out = pos;
    if (within(x, r.x(), right) || within(x + w, r.x(), right) || (x <= r.x() && x + w >= right)) {
        if (within(y, bottom - 15, bottom + 15)) {
            *state = 2;
            out.setY(bottom);
        } else if (!mainMinimized) {
            *state = 0;
        }
    }
    // A dialog docked below keeps that state; without the last test the right edge could overwrite
    // it near the corner.
    if ((within(y, r.y(), bottom) || within(y + h, r.y(), bottom) || (y <= r.y() && y + h >= bottom)) &&
        *state != 2) {
        if (within(x, right - 10, right + 10)) {
            *state = 1;
            out.setX(right);
        } else if (!mainMinimized) {
            *state = 0;
        }
    }
    return out;
}

CDiskInfoDlg::CDiskInfoDlg(CMainDlg* main) : QDialog(main), m_pMain(main) {
    setObjectName("CDiskInfoDlg");
    setModal(true);
    setWindowTitle("Disk Info");
    SetDialogBackground(this, kDialogBack, DialogText::Black);
    m_grpUser = new QGroupBox("User Disk Info", this);
    m_grpDisk = new QGroupBox("Disk Information", this);
    m_cmbDrives = new QComboBox(this);
    m_cmbDrives->setObjectName("IDC_DRIVES");
    const char* captions[3] = {"Total Size :", "Used Size :", "Free Size  : "};
    for (int i = 0; i < 3; ++i)
        m_lblCaption[i] = new QLabel(captions[i], this);
    const char* names[6] = {"IDC_TOTAL_GB", "IDC_USED_GB", "IDC_FREE_GB",
                            "IDC_TOTAL_MB", "IDC_USED_MB", "IDC_FREE_MB"};
    for (int i = 0; i < 6; ++i) {
        // The index order, GB for 0 to 2 and MB for 3 to 5, is relied on by OnInitDialog, which
        // places label i + 3 under label i, and by ShowSizes.
        m_lblSize[i] = new QLabel(this);
        m_lblSize[i]->setObjectName(names[i]);
        m_lblSize[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    m_Pie = new CPieGauge(this);
    m_Pie->setObjectName("IDC_PIE");
    m_btnClose = new CFlatButton(this);
    m_btnClose->setObjectName("IDC_CLOSE");
    m_btnClose->setText("Close");
    // close() on a visible dialog ends in reject() and so in done(), where the main window's flag
    // is cleared.
    connect(m_btnClose, &QPushButton::clicked, this, [this] { close(); });
    // activated fires for a choice by the user, not for changes made in code, so OnInitDialog
    // calls OnSelChange itself.
    connect(m_cmbDrives, &QComboBox::activated, this, [this] { OnSelChange(); });
    OnInitDialog();
}

void CDiskInfoDlg::OnInitDialog() {
    setFixedSize(382, 269);
    m_grpUser->setGeometry(MakeRect(10, 6, 372, 50));
    m_cmbDrives->setGeometry(MakeRect(22, 20, 200, 44));
    m_grpDisk->setGeometry(MakeRect(10, 54, 372, 222));
    for (int i = 0; i < 3; ++i) {
        // Three rows 40 pixels apart, at 70, 110 and 150, with the MB label 18 pixels below its GB
        // label.
        const int top = 70 + 40 * i;
        m_lblCaption[i]->setGeometry(MakeRect(22, top, 100, top + 18));
        m_lblSize[i]->setGeometry(MakeRect(100, top, 200, top + 18));
        m_lblSize[i + 3]->setGeometry(MakeRect(84, top + 18, 200, top + 36));
    }
    m_Pie->setGeometry(MakeRect(214, 59, 351, 188));
    m_btnClose->setGeometry(MakeRect(282, 232, 372, 258));
    m_Pie->SetRange(0, 100);
    m_Pie->SetColors(RGB(0, 0, 255), RGB(255, 0, 255));
    m_Pie->SetPos(50);
    m_btnClose->SetFlatStyle(FALSE, TRUE);

    m_cmbDrives->clear();
    m_cmbDrives->addItems(DiskVolumes(MountedVolumes()));
    // Preselects the disk the program lies on. If the filter left it out, findText gives -1,
    // nothing is selected and OnSelChange returns at once, leaving the size labels blank and the
    // pie at its initial 50 of 100.
    const QString own = QStorageInfo(m_pMain ? m_pMain->m_Common.GetProgramDir() : QString(".")).rootPath();
    m_cmbDrives->setCurrentIndex(m_cmbDrives->findText(own));
    OnSelChange();
}

void CDiskInfoDlg::OnSelChange() {
    const QString root = m_cmbDrives->currentText();
    if (root.isEmpty()) return;
    const QStorageInfo info(root);
    if (!info.isValid() || !info.isReady() || info.bytesTotal() <= 0) {
        // Sizes that cannot be read show as unknown, with an empty pie.
        for (QLabel* l : m_lblSize)
            l->setText("-");
        m_Pie->SetRange(0, 100);
        m_Pie->SetPos(0);
        return;
    }
    // bytesFree includes space reserved by the file system, which an ordinary user may not be able
    // to fill, so that reserve does not count as used.
    ShowSizes(ComputeDiskSizes(info.bytesTotal(), info.bytesFree()));
}

void CDiskInfoDlg::ShowSizes(const CDiskSizes& s) {
    const QString texts[6] = {s.totalGb, s.usedGb, s.freeGb, s.totalMb, s.usedMb, s.freeMb};
    for (int i = 0; i < 6; ++i)
        m_lblSize[i]->setText(texts[i]);
    m_Pie->SetRange(0, s.pieMax);
    m_Pie->SetPos(s.piePos);
}

void CDiskInfoDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The dialog's own language starts empty, so the texts are loaded on the first show under a
    // set language and after that only when the language has changed.
    if (m_pMain && m_pMain->m_strLanguage != m_strLanguage) {
        m_strLanguage = m_pMain->m_strLanguage;
        ApplyLanguage();
    }
}

void CDiskInfoDlg::ApplyLanguage() {
    CLangFile lang(CFoundation::LanguageNumber(m_strLanguage));
    setWindowTitle(lang.GetText("#:diskinfo_title"));
    m_grpUser->setTitle(lang.GetText("#:diskinfo_group1"));
    m_grpDisk->setTitle(lang.GetText("#:diskinfo_group2"));
    m_lblCaption[0]->setText(lang.GetText("#:diskinfo_total_size"));
    m_lblCaption[1]->setText(lang.GetText("#:diskinfo_used_size"));
    m_lblCaption[2]->setText(lang.GetText("#:diskinfo_free_size"));
    m_btnClose->setText(lang.GetText("#:common_close"));
}

void CDiskInfoDlg::moveEvent(QMoveEvent* e) {
    QDialog::moveEvent(e);
    // move() below can bring another move event before it returns; m_bSnapping keeps that one from
    // docking again.
    if (!m_pMain || m_bSnapping || e->pos() == e->oldPos()) return;
    const QRect main = m_pMain->frameGeometry();
    // The frame's corner is used, not e->pos(), which leaves out the window frame; move() also
    // places the frame.
    const QPoint asked = frameGeometry().topLeft();
    const QPoint snapped = SnapToMain(main, asked, frameGeometry().size(), m_pMain->isMinimized(), &m_nSnap);
    if (snapped != asked) {
        m_bSnapping = true;
        move(snapped);
        m_bSnapping = false;
    }
}

void CDiskInfoDlg::mousePressEvent(QMouseEvent* e) {
    // The dialog moves when grabbed anywhere on its face.
    if (e->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        e->accept();
        return;
    }
    // Reached for other buttons, before a native window exists, or where the platform cannot start
    // a system move.
    QDialog::mousePressEvent(e);
}

void CDiskInfoDlg::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape neither close the dialog nor press a button.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Accepting and rejecting both end here, so the main window's open flag is reset in this one
// place.
void CDiskInfoDlg::done(int result) {
    if (m_pMain) m_pMain->m_bDiskInfoOpen = 0;
    QDialog::done(result);
}

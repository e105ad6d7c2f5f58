// Disk information: sizes in 64 bits, the disks offered, the docking to the main window.
#include "controls/PieGauge.h"
#include "exchange/DiskInfoDlg.h"

#include <QScopeGuard>
#include <QDir>
#include <QComboBox>
#include <QLabel>
#include <gtest/gtest.h>

// Checks the parts of the disk dialog one by one, then the dialog itself. ComputeDiskSizes,
// DiskVolumes and SnapToMain are given fixed values, so their results do not depend on the
// machine. The sizes also go on into a CPieGauge, as its range and position. The last test builds
// CDiskInfoDlg on the real mounted volumes and is skipped where none can be offered.
TEST(DiskInfo, SizesOfSmallAndHugeDisks) {
    struct {
        // In the first case 37022851072 bytes are used, which is 35307.7 MB and shown as 35308.
        // The percentage is cut, not rounded: 7 of 8 TiB is 87.5 and gives 87.
        qint64 total, free;
        const char *totalGb, *usedGb, *freeGb, *totalMb, *usedMb, *freeMb;
        int percent;
    } cases[] = {
        {80026361856LL, 43003510784LL, "74.5 GB", "34.5 GB", "40.0 GB", "(76319 MB)", "(35308 MB)",
         "(41011 MB)", 46},
        // 8 TiB with 1 TiB free: above the gauge's int range in KB.
        {8796093022208LL, 1099511627776LL, "8192.0 GB", "7168.0 GB", "1024.0 GB", "(8388608 MB)",
         "(7340032 MB)", "(1048576 MB)", 87},
        {1024LL * 1024 * 1024, 0, "1.0 GB", "1.0 GB", "0.0 GB", "(1024 MB)", "(1024 MB)", "(0 MB)", 100},
    };
    for (const auto& c : cases) {
        const CDiskSizes s = ComputeDiskSizes(c.total, c.free);
        EXPECT_EQ(s.totalGb, c.totalGb);
        EXPECT_EQ(s.usedGb, c.usedGb);
        EXPECT_EQ(s.freeGb, c.freeGb);
        EXPECT_EQ(s.totalMb, c.totalMb);
        EXPECT_EQ(s.usedMb, c.usedMb);
        EXPECT_EQ(s.freeMb, c.freeMb);
        CPieGauge pie;
        pie.resize(140, 130);
        pie.SetRange(0, s.pieMax);
        pie.SetPos(s.piePos);
        // Paints the gauge without showing it, so its drawing runs with these values before the
        // percentage is read.
        pie.grab();
        EXPECT_EQ(pie.GetPercent(), c.percent) << c.totalGb;
    }
}

TEST(DiskInfo, OnlyLocalWritableDisksAreOffered) {
    // "/mnt/ro" and "/gone" are ext4 like "/", so only their flags can keep them out; the network
    // and system mounts are kept out by their type.
    const std::vector<CVolume> mounted = {
        {"/", "ext4"},
        {"/proc", "proc"},
        {"/run", "tmpfs"},
        {"/home", "btrfs"},
        {"/mnt/nas", "nfs4"},
        {"/mnt/share", "cifs"},
        {"/media/cd", "iso9660", true, true},
        {"/boot/efi", "vfat"},
        {"/snap/x", "squashfs", true, true},
        {"/mnt/ro", "ext4", true, true},
        {"/gone", "ext4", false},
        {"/mnt/ssh", "fuse.sshfs"},
    };
    // The result is in path order, not mount order: "/home" was listed before "/boot/efi".
    EXPECT_EQ(DiskVolumes(mounted), QStringList({"/", "/boot/efi", "/home"}));
}

TEST(DiskInfo, DocksBelowAndRightOfTheMainWindow) {
    const QRect main(100, 100, 400, 300); // right edge 500, bottom 400
    const QSize size(382, 269);
    struct {
        const char* what;
        QPoint asked;
        // 0 is free, 1 is docked at the right, 2 is docked below. Docking moves one coordinate
        // only: (150, 410) becomes (150, 400). At (900, 395) the bottom edge is just 5 away, but
        // the window lies wholly to the right of the main one, so it stays.
        int state;
        QPoint result;
    } cases[] = {
        {"near the bottom edge", {150, 410}, 2, {150, 400}},
        {"near the right edge", {505, 150}, 1, {500, 150}},
        {"far away", {900, 900}, 0, {900, 900}},
        {"below but not overlapping", {900, 395}, 0, {900, 395}},
        {"the corner: below wins", {495, 412}, 2, {495, 400}},
    };
    for (const auto& c : cases) {
        int state = 0;
        EXPECT_EQ(SnapToMain(main, c.asked, size, false, &state), c.result) << c.what;
        EXPECT_EQ(state, c.state) << c.what;
    }
}

TEST(DiskInfo, TheProgramsOwnDiskIsChosen) {
    // Without a main window the current folder's disk is chosen: the test runs from a disk the
    // list offers.
    const QStringList offered = DiskVolumes(MountedVolumes());
    if (offered.isEmpty()) GTEST_SKIP() << "this machine has no local writable disk to offer";
    const QString previous = QDir::currentPath();
    // The current folder belongs to the whole process, so it is put back even when an assertion
    // leaves the test early.
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    if (!offered.contains(QStorageInfo(".").rootPath())) {
        ASSERT_TRUE(QDir::setCurrent(offered.front()));
    }
    // Asked again here because the folder may just have changed.
    const QString own = QStorageInfo(".").rootPath();
    CDiskInfoDlg d(nullptr);
    EXPECT_EQ(d.m_cmbDrives->currentText(), own);
    EXPECT_TRUE(d.m_lblSize[0]->text().endsWith(" GB")) << d.m_lblSize[0]->text().toStdString();
}

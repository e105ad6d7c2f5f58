// The program itself under a real window manager: started on a private X server with openbox,
// closed through its exit question and started again. Where its main window comes back, and the
// caution box it shows at start without a recorder.
#include "tests/support/testutil.h"
#include "tests/support/xserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Shown {
    QRect rect; // the inner window rectangle on the screen
    bool maximized = false;
    friend bool operator==(const Shown& a, const Shown& b) { return a.rect == b.rect && a.maximized == b.maximized; }
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << s.rect.x() << "," << s.rect.y() << " " << s.rect.width() << "x" << s.rect.height()
              << (s.maximized ? " maximized" : "");
}

class PlacementUnderWmTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "wmctrl", "xwininfo", "xprop"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
        if (!m_x.Start(false, "1280x1024x24")) GTEST_SKIP() << "Xvfb did not start";
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("DISPLAY", m_x.Display());
        m_wm.setProcessEnvironment(m_env);
        m_wm.start("openbox", {});
        if (!WaitFor([&] { return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"); }, 10000))
            GTEST_SKIP() << "openbox did not start";
        // The program folder as make run lays it out, and settings of its own.
        for (const char* file : {"kswlang.txt", "DIZAZ.mdb", "backup.mdb", "Hot.cfg", "Recording.dll"})
            ASSERT_TRUE(QFile::copy(QString(KSW_BINARY_DIR) + "/dist/" + file, m_program.path() + "/" + file)) << file;
        QFile(m_settings.path()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env.insert("KSW_PROGRAM_DIR", m_program.path());
        m_env.insert("KSW_REGISTRY_DIR", m_settings.path());
        m_env.insert("XDG_RUNTIME_DIR", m_settings.path());
        m_env.insert("QT_QPA_PLATFORM", "xcb");
    }
    void TearDown() override {
        if (m_wm.state() != QProcess::NotRunning) {
            m_wm.terminate();
            m_wm.waitForFinished(5000);
        }
    }

    QString Run(const QString& tool, const QStringList& args, int ms = 10000) {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(tool, args);
        p.waitForFinished(ms);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    // The first visible window whose title is exactly `title`, waiting for it up to 20 s.
    QString Window(const QString& title) {
        return Run("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}, 20000)
            .split('\n')
            .value(0)
            .trimmed();
    }
    Shown Read(const QString& window) {
        const QString info = Run("xwininfo", {"-id", window});
        auto number = [&](const char* label) {
            const QRegularExpressionMatch m = QRegularExpression(QString(label) + ":\\s*(-?\\d+)").match(info);
            return m.captured(1).toInt();
        };
        Shown s;
        s.rect = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
                       number("Height"));
        s.maximized = Run("xprop", {"-id", window, "_NET_WM_STATE"}).contains("_NET_WM_STATE_MAXIMIZED_VERT");
        return s;
    }
    // Waits until the window manager has framed the window and, when asked, put it in the state.
    bool Settled(const QString& window, int maximized = -1) {
        return WaitFor(
            [&] {
                if (!Run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}).contains("=")) return false;
                return maximized < 0 || Read(window).maximized == bool(maximized);
            },
            10000);
    }
    // Asks the window manager to maximize or restore the window, as its title bar's button does.
    // A request rather than a double click: under load two clicks may arrive as two single ones.
    void SetMaximized(const QString& window, bool on) {
        Run("wmctrl", {"-i", "-r", window, "-b", QString(on ? "add" : "remove") + ",maximized_vert,maximized_horz"});
    }
    // Starts the program and waits for its window; without a recorder it also shows its caution.
    QString Start() {
        m_program_process.setProcessEnvironment(m_env);
        m_program_process.start(ZQKSW_PATH, {});
        if (!m_program_process.waitForStarted(10000)) return {};
        Window("Caution");
        const QString w = Window("Talvoro");
        return Settled(w) ? w : QString();
    }
    // File > Exit through the window manager's close key and the exit question.
    bool Close(const QString& window) {
        Run("xdotool", {"windowactivate", "--sync", window, "key", "alt+F4"});
        const QString question = Window("Question");
        Run("xdotool", {"windowactivate", "--sync", question, "key", "Return"});
        return m_program_process.waitForFinished(20000) && m_program_process.exitCode() == 0;
    }
    QString ProfilePath() const { return m_settings.path() + "/ZQKSW.INI"; }

    CXServer m_x;
    QProcess m_wm;
    QProcess m_program_process;
    QProcessEnvironment m_env;
    QTemporaryDir m_program, m_settings;
};

// Five starts in a row show the window at the same place and size: the one the first start chose.
TEST_F(PlacementUnderWmTest, FiveStartsShowTheSameRectangle) {
    QList<Shown> seen;
    for (int run = 0; run < 5; ++run) {
        const QString w = Start();
        ASSERT_FALSE(w.isEmpty()) << "run " << run;
        seen << Read(w);
        ASSERT_TRUE(Close(w)) << "run " << run;
    }
    EXPECT_EQ(seen[0].rect.size(), QSize(800, 600));
    for (int run = 1; run < 5; ++run)
        EXPECT_EQ(seen[run], seen[0]) << "run " << run;
}

// Return closes the caution box shown at start (no recorder), and the window behind it is usable:
// File > Exit through Alt+F4 asks its question. Three starts, as the box's focus may differ.
TEST_F(PlacementUnderWmTest, ReturnClosesTheStartUpCaution) {
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        const QString w = Start();
        ASSERT_FALSE(w.isEmpty());
        const QString caution = Window("Caution");
        ASSERT_FALSE(caution.isEmpty());
        Run("xdotool", {"windowactivate", "--sync", caution, "key", "Return"});
        EXPECT_TRUE(WaitFor(
            [&] {
                return Run("xdotool", {"search", "--onlyvisible", "--name", "^Caution$"}).isEmpty();
            },
            10000));
        ASSERT_TRUE(Close(w));
    }
}

// A window left maximized comes back maximized, and leaves that state for the rectangle it had.
TEST_F(PlacementUnderWmTest, MaximizedComesBackMaximized) {
    QString w = Start();
    ASSERT_FALSE(w.isEmpty());
    const Shown normal = Read(w);
    SetMaximized(w, true);
    ASSERT_TRUE(Settled(w, 1));
    ASSERT_TRUE(Close(w));

    w = Start();
    ASSERT_FALSE(w.isEmpty());
    ASSERT_TRUE(Settled(w, 1)) << Read(w);
    SetMaximized(w, false);
    ASSERT_TRUE(Settled(w, 0));
    EXPECT_EQ(Read(w), normal);
    ASSERT_TRUE(Close(w));
}

// A placement off every screen (a screen that is gone) is brought back: the whole frame, title bar
// included, lies on the screen.
TEST_F(PlacementUnderWmTest, PlacementOffScreenComesBackOnScreen) {
    const struct {
        const char* what;
        QRect rect;
    } cases[] = {{"beyond the right and bottom", QRect(3000, 2500, 800, 600)},
                 {"above and left, larger than the screen", QRect(-100, -50, 2100, 1900)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written as the program writes it: 44 bytes, each as two letters.
        const qint32 fields[11] = {44, 0, 1, -1, -1, -1, -1, c.rect.left(), c.rect.top(), c.rect.right() + 1,
                                   c.rect.bottom() + 1};
        QString letters;
        for (qint32 f : fields)
            for (int b = 0; b < 4; ++b) {
                const int byte = (quint32(f) >> (8 * b)) & 0xFF;
                letters += QChar('A' + (byte & 15));
                letters += QChar('A' + (byte >> 4));
            }
        {
            QSettings profile(ProfilePath(), QSettings::IniFormat);
            profile.setValue("MainDialog/WP", letters);
        }
        const QString w = Start();
        ASSERT_FALSE(w.isEmpty());
        // The frame the window manager put around it: left, right, top, bottom.
        const QStringList extents = Run("xprop", {"-id", w, "_NET_FRAME_EXTENTS"}).section('=', 1).split(',');
        ASSERT_EQ(extents.size(), 4);
        const QRect outer = Read(w).rect.adjusted(-extents[0].trimmed().toInt(), -extents[2].trimmed().toInt(),
                                                  extents[1].trimmed().toInt(), extents[3].trimmed().toInt());
        EXPECT_TRUE(QRect(0, 0, 1280, 1024).contains(outer)) << outer.x() << "," << outer.y() << " "
                                                             << outer.width() << "x" << outer.height();
        ASSERT_TRUE(Close(w));
    }
}

} // namespace

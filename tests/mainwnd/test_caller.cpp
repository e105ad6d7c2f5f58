#include "app/MainApp.h"
#include "platform/integration.h"
#include "tests/mainwnd/mainfixture.h"

#include <QDir>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace {

class CallerTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        MakeDatabase();
    }
    void AddContact(int seq, const QString& first, const QString& last, const QString& tel,
                    const QString& mobile) {
        dlg->m_pDB->Execute(
            QString("insert into address_tbl (user_seq,user_fname,user_lname,user_tel,user_mobile) "
                    "values (%1,'%2','%3','%4','%5')")
                .arg(seq)
                .arg(EscapeForDb(first), EscapeForDb(last), tel, mobile));
    }
    QString Name() { return dlg->GetItemText(IDC_NAME); }
    QString Number() { return dlg->GetItemText(IDC_NUMBER); }
};

TEST_F(CallerTest, IntegrationTextsShowAndFileTheCaller) {
    Open();
    struct Case {
        const char* text;
        const char* name;
        const char* number;
        const char* first;
        const char* last;
    } cases[] = {
        {"#:029#:John#:Smith", "John Smith", "029", "John", " Smith"},
        // Without its name fields a text is a number to look up, never a contact.
        {"029#:John#:Smith", "", "", "Unknown", ""},
        {"#:123", "", "123", "Unknown", ""},
    };
    for (const Case& c : cases) {
        QByteArray bytes(c.text);
        SendMessage(dlg.get(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&bytes));
        EXPECT_EQ(Name(), c.name) << c.text;
        EXPECT_EQ(Number(), c.number) << c.text;
        EXPECT_EQ(dlg->m_strFirstName, c.first) << c.text;
        EXPECT_EQ(dlg->m_strLastName, c.last) << c.text;
    }
    // Filing the caller is the address book's (its own tests); without it nothing is written.
    EXPECT_EQ(dlg->GetQueryLong("select count(*) from address_tbl"), 0);
}

TEST_F(CallerTest, NumbersAreLookedUpInTheAddressBook) {
    SetSetting("NATIONCODE", "82");
    Open();
    AddContact(1, "O'Hara|Co", " Dunn", "+82 2-98", "");
    const struct {
        const char* number;
        const char* name;
        const char* shownNumber;
        const char* first;
    } cases[] = {
        {"298", "O'Hara|Co Dunn", "298", "O'Hara|Co"},
        {"555", "", "555", "Unknown"},
        {"Unknown", "", "", "Unknown"},
    };
    for (const auto& c : cases) {
        const QString number = c.number;
        SendMessage(dlg.get(), WM_CALLER_NUMBER, 0, reinterpret_cast<LPARAM>(&number));
        EXPECT_EQ(Name(), c.name) << c.number;
        EXPECT_EQ(Number(), c.shownNumber) << c.number;
        EXPECT_EQ(dlg->m_strFirstName, c.first) << c.number;
        EXPECT_EQ(dlg->GetItemText(IDC_TIME), "00:00:00");
    }
    // An integration text without names is looked up the same way.
    QByteArray text("#:298#:#:");
    SendMessage(dlg.get(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&text));
    EXPECT_EQ(Name(), "O'Hara|Co Dunn");
    EXPECT_EQ(dlg->GetQueryLong("select count(*) from address_tbl"), 1);
}

TEST_F(CallerTest, TextsDuringARecordingOrMalformedChangeNothing) {
    Open();
    dlg->m_btnPlay->setEnabled(false);
    QByteArray text("#:029#:John#:Smith");
    SendMessage(dlg.get(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&text));
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].text, "When Playing and Recording, You Can't change Option.");
    dlg->m_btnPlay->setEnabled(true);
    for (QByteArray bad : {QByteArray("#:029#:Jo\x1b[2Jhn#:Smith"), QByteArray("#:029#:\xC0\xFF#:Lind"),
                           QByteArray("#:222#:Jo#:hn#:Doe")}) {
        SendMessage(dlg.get(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&bad));
        EXPECT_EQ(Name(), "") << bad.toStdString();
        EXPECT_EQ(Number(), "") << bad.toStdString();
    }
    EXPECT_EQ(dlg->GetQueryLong("select count(*) from address_tbl"), 0);
}

// A peer learns whether its text was taken.
TEST_F(CallerTest, PeersAreToldWhenTheirTextIsRefused) {
    Open();
    const struct {
        const char* text;
        bool busy; // recording or playing: the window cannot take a caller
        bool taken;
    } cases[] = {
        {"#:0301234#:Eva#:Lind", false, true},
        {"#:222#:Jo#:hn#:Doe", false, false},
        {"#:1#:\xC0\xFF#:B", false, false},
        {"#:555#:Al#:Bo", true, false},
    };
    for (const auto& c : cases) {
        dlg->m_btnPlay->setEnabled(!c.busy);
        std::atomic<int> sent{-1};
        std::thread peer([&] { sent = SendIntegrationText("ZQKSW", QString::fromUtf8(c.text)) ? 1 : 0; });
        EXPECT_TRUE(WaitFor([&] { return sent.load() >= 0; })) << c.text;
        peer.join();
        EXPECT_EQ(sent.load(), c.taken ? 1 : 0) << c.text;
        if (c.taken) {
            EXPECT_TRUE(WaitFor([&] { return Name() == "Eva Lind"; }));
        }
        // The busy window says why in its own box.
        if (c.busy) {
            EXPECT_TRUE(WaitFor([&] { return !dlg->boxes.empty(); }));
        }
    }
    EXPECT_EQ(Name(), "Eva Lind");
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].text, "When Playing and Recording, You Can't change Option.");
}

TEST_F(CallerTest, PeersReachTheWindowThroughTheSocketAndTheKeyNamesIt) {
    Open();
    CRegistry r;
    r.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(r.SetKey("SOFTWARE\\KSW\\QJ_INTEGRATE", FALSE));
    EXPECT_EQ(r.ReadString("my_pgm_path", ""), dir() + "/ZQKSW");
    EXPECT_EQ(r.ReadString("my_window_title", ""), "Talvoro");
    EXPECT_EQ(r.ReadString("my_socket_name", ""), CIntegrationServer::SocketPath("ZQKSW"));
    std::atomic<bool> sent{false};
    std::thread peer([&] { sent = SendIntegrationText("ZQKSW", "#:0301234#:Eva#:Lind"); });
    EXPECT_TRUE(WaitFor([&] { return Name() == "Eva Lind"; }));
    peer.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(Number(), "0301234");
}

// A peer's text as another program sends it: on a thread of its own; true when it was taken.
bool SendFromPeer(const QString& text) {
    std::atomic<int> sent{-1};
    std::thread peer([&] { sent = SendIntegrationText("ZQKSW", text) ? 1 : 0; });
    const bool answered = WaitFor([&] { return sent.load() >= 0; });
    peer.join();
    return answered && sent.load() == 1;
}

// Refused means not filed: a text the window could not take (an address import holds it, or a
// recording) is neither filed when the window is free again nor boxed more than once at a time.
TEST_F(CallerTest, RefusedTextsAreNeverFiledAndTheirBoxIsShownOneAtATime) {
    SetSetting("LOGFILE", 1);
    Open();
    const struct {
        const char* name;
        std::function<void(bool)> busy;
    } cases[] = {
        // The busy popup of an address import disables the window.
        {"address import", [this](bool on) { dlg->setEnabled(!on); }},
        {"recording", [this](bool on) { dlg->m_btnPlay->setEnabled(!on); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dlg->boxes.clear();
        dlg->maxOpenBoxes = 0;
        c.busy(true);
        // While the first box is open, 49 more texts come; each is refused and logged.
        int refusedWhileOpen = 0;
        dlg->whileOpen = [&] {
            dlg->whileOpen = nullptr;
            for (int i = 1; i < 50; ++i)
                if (!SendFromPeer(QString("#:%1#:Eva#:Lind").arg(i))) ++refusedWhileOpen;
            // The deferred boxes of those texts run while this one is open.
            QCoreApplication::processEvents();
        };
        EXPECT_FALSE(SendFromPeer("#:0#:Eva#:Lind"));
        EXPECT_TRUE(WaitFor([&] { return !dlg->boxes.empty() && !dlg->whileOpen; }));
        EXPECT_EQ(refusedWhileOpen, 49);
        c.busy(false);
        QCoreApplication::processEvents();
        ASSERT_EQ(dlg->boxes.size(), 1u);
        EXPECT_EQ(dlg->boxes[0].text, "When Playing and Recording, You Can't change Option.");
        EXPECT_EQ(dlg->maxOpenBoxes, 1);
        EXPECT_EQ(Name(), "");
        EXPECT_EQ(Number(), "");
        // As the empty command line's lookup left it.
        EXPECT_EQ(dlg->m_strFirstName, "Unknown");
    }
    EXPECT_EQ(DailyLogLines().filter("KSW : Integration text refused (recording or playing)").size(), 100);
    // Free again, the window takes the next text.
    EXPECT_TRUE(SendFromPeer("#:0301234#:Eva#:Lind"));
    EXPECT_TRUE(WaitFor([&] { return Name() == "Eva Lind"; }));
}

// Other programs hand callers through the socket, and find it through the settings: when either
// cannot be had, the program says so once at start; the socket does not wait for the settings.
TEST_F(CallerTest, ProgramSaysWhenOtherProgramsCannotHandItCallers) {
    const struct {
        const char* name;
        QString blocked; // a folder put where the file must go
        bool socketOpens;
    } cases[] = {
        {"settings file", m_settings.path() + "/registry.reg", true},
        {"socket", CIntegrationServer::SocketPath("ZQKSW"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(c.blocked));
        Open();
        const auto said = std::count_if(dlg->boxes.begin(), dlg->boxes.end(), [&](const ShownBox& b) {
            return b.text == "Other programs cannot hand callers to the recorder; these cannot be opened or "
                             "written:\n" +
                                 c.blocked;
        });
        EXPECT_EQ(said, 1);
        EXPECT_EQ(SendFromPeer("#:0301234#:Eva#:Lind"), c.socketOpens);
        if (c.socketOpens) {
            EXPECT_TRUE(WaitFor([&] { return Name() == "Eva Lind"; }));
        }
        dlg.reset();
        ASSERT_TRUE(QDir(c.blocked).removeRecursively());
    }
    // Nothing in the way: nothing said.
    Open();
    for (const ShownBox& b : dlg->boxes)
        EXPECT_FALSE(b.text.startsWith("Other programs")) << b.text.toStdString();
}

} // namespace

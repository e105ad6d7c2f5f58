// The mail link: address check, mailto builder, the hand-over to xdg-email and its fallback.
#include "app/MailDispatch.h"
#include "app/MailTo.h"
#include "tests/exchange/fakeprograms.h"
#include "tests/support/testutil.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QUrlQuery>
#include <gtest/gtest.h>

// Follows a mail from the address check through the link builder to the program that takes it. The
// first two tests call IsAcceptableMailAddress and BuildMailtoUrl directly; the others send
// through one dispatcher that meets a fake mail program and, unless a test removes it, a link
// opener that only notes the link. Sending is asynchronous, so a spy on Finished must exist before
// Send, and results are read after its wait. The signal carries whether the mail program took the
// mail, whether the link opened instead, and the path left on the clipboard.
TEST(MailAddress, AcceptsPlainAddressesOnly) {
    const struct {
        const char* address;
        bool ok;
    } cases[] = {
        {"", true},
        {"Unknown", true},
        {"anna@example.de", true},
        {"anna.berg+calls@mail.example.de", true},
        {"o'brien@example.ie", true},
        {"jürgen@müller.de", true},
        {"a@b", true},
        {"mailto:anna@example.de", false},
        {"anna@example.de?cc=eve@evil.org", false},
        {"anna@example.de&attach=/etc/passwd", false},
        {"anna@example.de#frag", false},
        {"anna@example.de%0Abcc:eve@evil.org", false},
        {"anna@example.de\nBcc: eve@evil.org", false},
        {"anna@example.de; eve@evil.org", false},
        {"anna@example.de,eve@evil.org", false},
        {"\"Anna\" <anna@example.de>", false},
        {"anna berg@example.de", false},
        {"anna", false},
        {"@example.de", false},
        {"anna@", false},
        {"anna@@example.de", false},
        {"anna..berg@example.de", false},
        {".anna@example.de", false},
        {"anna@-example.de", false},
        {"anna@example..de", false},
        {"anna@exa_mple.de", false},
        {"-attach@x.de", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAcceptableMailAddress(QString::fromUtf8(c.address)), c.ok) << c.address;
}

TEST(MailTo, EveryFieldArrivesAsTyped) {
    const struct {
        const char* to;
        const char* subject;
        const char* body;
    } cases[] = {
        {"anna@example.de", "Call & answer", "Memo"},
        {"anna@example.de", "50% #1 ? yes", "a=b&c=d"},
        {"anna@example.de", "Grüße aus Köln", "Zeile 1\nZeile 2\nÄÖÜß €"},
        {"??", "subject=x&body=y", "&attach=/etc/passwd"},
        {"anna@example.de", "\"quoted\" 'single' <tag>", "+plus+ and spaces"},
        {"a@b?cc=eve@evil.org", "s", "b"},
    };
    for (const auto& c : cases) {
        const QUrl url =
            BuildMailtoUrl(QString::fromUtf8(c.to), QString::fromUtf8(c.subject), QString::fromUtf8(c.body));
        ASSERT_TRUE(url.isValid()) << c.subject;
        EXPECT_EQ(url.scheme(), "mailto");
        EXPECT_EQ(url.path(QUrl::FullyDecoded), QString::fromUtf8(c.to));
        const QUrlQuery query(url);
        // Exactly subject and body. An unescaped "a=b&c=d" in the body would split at the & and
        // give a third item, c=d.
        ASSERT_EQ(query.queryItems().size(), 2) << url.toEncoded().constData();
        EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), QString::fromUtf8(c.subject));
        QString body = QString::fromUtf8(c.body);
        // Line breaks in a mailto body are CR LF, so "Zeile 1\nZeile 2" comes back with \r\n
        // between the two lines.
        body.replace("\n", "\r\n");
        EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), body);
        // Nothing but unreserved characters and escapes after the scheme.
        const QByteArray encoded = url.toEncoded();
        // mid(7) skips "mailto:". A plus sign is not in the permitted set, so "+plus+" has to be
        // sent as %2Bplus%2B; some readers take a bare plus for a space. The cast is needed
        // because isalnum is undefined for negative char values.
        for (char ch : encoded.mid(7))
            EXPECT_TRUE(QByteArray("%@?&=-._~").contains(ch) || std::isalnum(static_cast<unsigned char>(ch)))
                << encoded.constData();
    }
}

class MailDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_files.isValid());
        // The space in the name matters: if a command line were split at spaces, this path would
        // arrive as two arguments.
        m_attachment = m_files.path() + "/Anna Berg_20240101120000.wav";
        QFile f(m_attachment);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Stands in for the real link opener. Returning true reports the link as opened.
        dispatch.m_fnOpenUrl = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        // The clipboard belongs to the whole application, so text from an earlier test would spoil
        // the checks on it.
        QGuiApplication::clipboard()->clear();
    }
    QTemporaryDir m_files;
    QString m_attachment;
    // Declared before the dispatcher, so the fake is set up before the dispatcher is constructed
    // and is destroyed after it.
    FakeMailProgram fake;
    CMailDispatch dispatch;
    QList<QUrl> opened;
};

// The mail goes to xdg-email as arguments, never through a shell: the recording (where there is
// one) with --attach, then the link.
TEST_F(MailDispatchTest, HandsTheMailToXdgEmailAsAnArgumentList) {
    // The subject is full of shell syntax, which must reach the program as plain text.
    const struct {
        const char* what;
        QString subject, body;
        bool attach;
        QString linkStart;
    } cases[] = {
        {"with the recording", "Rückruf; $(touch /tmp/x) & `id` \"quoted\"\nnext line", "Memo & more #1 100%", true,
         "mailto:anna@example.de?subject="},
        {"without a recording", "Hello", "", false, "mailto:anna@example.de?subject=Hello&body="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QSignalSpy done(&dispatch, &CMailDispatch::Finished);
        dispatch.Send("anna@example.de", c.subject, c.body, c.attach ? m_attachment : QString());
        ASSERT_TRUE(done.wait(10000));
        EXPECT_TRUE(done.at(0).at(0).toBool());
        const auto runs = fake.Runs();
        ASSERT_FALSE(runs.isEmpty());
        // The fake's list of runs grows over the loop, so the current case is the last entry.
        const QStringList args = runs.last();
        const QStringList attach = c.attach ? QStringList{"--attach", m_attachment} : QStringList();
        // Three arguments with a recording (--attach, path, link), one without (the link alone).
        ASSERT_EQ(args.size(), attach.size() + 1);
        EXPECT_EQ(args.mid(0, attach.size()), attach);
        EXPECT_TRUE(args.last().startsWith(c.linkStart)) << args.last().toStdString();
        const QUrl url = QUrl::fromEncoded(args.last().toLatin1(), QUrl::StrictMode);
        EXPECT_EQ(url.path(), "anna@example.de");
        // The subject keeps its bare \n; the CR LF conversion applies to the body only.
        EXPECT_EQ(QUrlQuery(url).queryItemValue("subject", QUrl::FullyDecoded), c.subject);
        EXPECT_EQ(QUrlQuery(url).queryItemValue("body", QUrl::FullyDecoded), c.body);
    }
    // One run for each send, and neither part of the fallback was touched.
    EXPECT_EQ(fake.Runs().size(), 2);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().isEmpty());
}

// A mail program that fails or is not there: the link opens instead, and the recording's path is on
// the clipboard for the user to attach.
TEST_F(MailDispatchTest, WithoutAWorkingMailProgramTheLinkOpensAndThePathIsCopied) {
    // The row with the missing program has to stay last: it changes m_strProgram, and nothing sets
    // it back.
    const struct {
        const char* what;
        int exitCode;
        bool missing;
    } cases[] = {{"exit 1", 1, false}, {"exit 3", 3, false}, {"exit 4", 4, false}, {"no program", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        opened.clear();
        QGuiApplication::clipboard()->clear();
        fake.SetExitCode(c.exitCode);
        if (c.missing) {
            dispatch.m_strProgram = m_files.path() + "/no-such-xdg-email";
            EXPECT_FALSE(dispatch.RouteExists());
        }
        QSignalSpy done(&dispatch, &CMailDispatch::Finished);
        dispatch.Send("anna@example.de", "Call #7 & more", "Line\nLine", m_attachment);
        ASSERT_TRUE(done.wait(10000));
        EXPECT_FALSE(done.at(0).at(0).toBool());
        // One failed send opens the link once, counted from the clear at the top of the loop.
        ASSERT_EQ(opened.size(), 1);
        EXPECT_EQ(opened[0].path(), "anna@example.de");
        EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue("subject", QUrl::FullyDecoded), "Call #7 & more");
        EXPECT_EQ(QUrlQuery(opened[0]).queryItemValue("body", QUrl::FullyDecoded), "Line\r\nLine")
            << "a link's line ends are CR LF";
        EXPECT_EQ(QGuiApplication::clipboard()->text(), m_attachment);
    }
    // Only the rows with exit codes 1, 3 and 4 reached the fake.
    EXPECT_EQ(fake.Runs().size(), 3) << "the missing program ran nothing";
}

// Without a stand-in the link goes to xdg-open as one argument, and its exit code tells whether
// a program took it: "no method available" (3) or a failed program (4) is no opened link.
TEST_F(MailDispatchTest, TheLinkOpenerIsJudgedByItsExitCode) {
    // With no function set, the dispatcher starts the link opener program itself.
    dispatch.m_fnOpenUrl = nullptr;
    // The mail program fails on every send in this test, which forces the fallback each time.
    fake.SetExitCode(3);
    const struct {
        int openerExit;
        bool opened;
    } cases[] = {{0, true}, {3, false}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.openerExit);
        fake.SetOpenExitCode(c.openerExit);
        QGuiApplication::clipboard()->clear();
        QSignalSpy done(&dispatch, &CMailDispatch::Finished);
        dispatch.Send("anna@example.de", "Call", "Memo", m_attachment);
        ASSERT_TRUE(done.wait(10000));
        EXPECT_FALSE(done.at(0).at(0).toBool());
        // Whether the link opened is reported apart from the first value, which stays false even
        // when the opener succeeds.
        EXPECT_EQ(done.at(0).at(1).toBool(), c.opened);
        EXPECT_EQ(done.at(0).at(2).toString(), m_attachment);
        // The path is copied whether or not the link opened, since in both cases the recording was
        // not attached.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), m_attachment);
        const auto runs = fake.OpenRuns();
        ASSERT_FALSE(runs.isEmpty());
        ASSERT_EQ(runs.last().size(), 1);
        EXPECT_EQ(runs.last()[0], "mailto:anna@example.de?subject=Call&body=Memo");
    }
    // A mail without an attachment leaves the clipboard alone.
    QGuiApplication::clipboard()->setText("kept");
    // The mail program still exits with 3 and the opener with 4 from the last row, so this send
    // takes the fallback too.
    QSignalSpy done(&dispatch, &CMailDispatch::Finished);
    dispatch.Send("anna@example.de", "Call", "Memo", QString());
    ASSERT_TRUE(done.wait(10000));
    EXPECT_EQ(done.at(0).at(2).toString(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

// The program name is left as constructed, so the lookup has to find the fake; the test with a
// missing program covers the opposite answer.
TEST_F(MailDispatchTest, TheRouteIsFoundOnPath) {
    EXPECT_TRUE(dispatch.RouteExists());
}

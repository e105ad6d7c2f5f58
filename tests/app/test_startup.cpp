#include "app/MainApp.h"
#include "platform/instance.h"
#include "platform/msgbox.h"
#include "tests/app/appfixture.h"

#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QTimer>

namespace {

class StartupTest : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        ReleaseSingleInstance();
        previous = SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned style) {
            plainBoxes.push_back({int(style), caption, text});
            return 1;
        });
        theApp.m_pfnCreateMainDlg = [this]() -> std::unique_ptr<CMainDlgBase> {
            auto dlg = std::make_unique<CTestMainDlg>();
            dlg->OpenDatabase();
            created = true;
            language = theApp.Msg("#:CAUTION");
            QTimer::singleShot(0, dlg.get(), [d = dlg.get()] { d->accept(); });
            dialogBoxes = dlg->boxes;
            return dlg;
        };
    }
    void TearDown() override {
        SetMessageBoxHandler(previous);
        theApp.m_pfnCreateMainDlg = nullptr;
        ReleaseSingleInstance();
        theApp.SetLanguage(1);
        ProgramFolder::TearDown();
    }
    void SetLanguageSetting(const QString& value) {
        CRegistry r;
        r.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(r.SetKey("SOFTWARE\\KSW", TRUE));
        ASSERT_TRUE(r.WriteString("Language", value));
    }
    MessageBoxHandler previous;
    std::vector<ShownBox> plainBoxes;
    bool created = false;
    QString language;
    std::vector<ShownBox> dialogBoxes;
};

TEST_F(StartupTest, NormalRunWritesVersionAndRunsTheDialog) {
    MakeDatabase();
    EXPECT_EQ(theApp.InitInstance(), 0);
    EXPECT_TRUE(created);
    EXPECT_TRUE(plainBoxes.empty());
    const QByteArray version = ReadFile(dir() + "/Version.txt");
    EXPECT_EQ(version.size(), 48);
    EXPECT_TRUE(QRegularExpression("^Last programe process time : \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(QString::fromLatin1(version))
                    .hasMatch());
}

TEST_F(StartupTest, VersionFileKeepsItsTail) {
    MakeDatabase();
    QFile f(dir() + "/Version.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(48, 'x') + "TAIL");
    f.close();
    theApp.WriteVersionFile();
    const QByteArray v = ReadFile(dir() + "/Version.txt");
    EXPECT_EQ(v.size(), 52);
    EXPECT_TRUE(v.startsWith("Last programe process time : "));
    EXPECT_TRUE(v.endsWith("TAIL"));
}

TEST_F(StartupTest, MissingLanguageFileRefusesBeforeAnythingIsWritten) {
    MakeDatabase();
    QFile::remove(dir() + "/kswlang.txt");
    EXPECT_NE(theApp.InitInstance(), 0);
    ASSERT_EQ(plainBoxes.size(), 1u);
    EXPECT_EQ(plainBoxes[0].text, "Language file is not exist!");
    EXPECT_FALSE(created);
    EXPECT_FALSE(QFile::exists(dir() + "/Version.txt"));
}

TEST_F(StartupTest, LanguageSettingChoosesTheTexts) {
    MakeDatabase();
    struct Case {
        const char* setting;
        bool english;
    } cases[] = {{nullptr, true}, {"English", true}, {"english", false}, {"Deutsch", false}};
    for (const Case& c : cases) {
        if (c.setting) SetLanguageSetting(c.setting);
        created = false;
        ReleaseSingleInstance();
        EXPECT_EQ(theApp.InitInstance(), 0);
        EXPECT_EQ(language, c.english ? QString("Caution") : QString("Achtung")) << (c.setting ? c.setting : "none");
    }
}

TEST_F(StartupTest, SecondCopyShowsCautionInItsLanguageAndEnds) {
    MakeDatabase();
    SetLanguageSetting("Deutsch");
    QLockFile other(SingleInstanceLockPath("ZQKSW"));
    ASSERT_TRUE(other.tryLock(0));
    EXPECT_NE(theApp.InitInstance(), 0);
    EXPECT_FALSE(created);
    ASSERT_EQ(plainBoxes.size(), 1u);
    EXPECT_EQ(plainBoxes[0].caption, "Achtung");
    EXPECT_EQ(plainBoxes[0].type, 0x30);
    EXPECT_EQ(plainBoxes[0].text, theApp.Msg("#:REEXCUTEPROGREAM"));
    EXPECT_FALSE(QFile::exists(dir() + "/Version.txt"));
}

TEST_F(StartupTest, MissingDatabaseEndsWithAnError) {
    EXPECT_NE(theApp.InitInstance(), 0);
    EXPECT_TRUE(created);
    ASSERT_EQ(dialogBoxes.size(), 1u);
    EXPECT_EQ(dialogBoxes[0].text, theApp.Msg("#:DBMESSAGE"));
}

} // namespace

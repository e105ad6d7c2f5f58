// vCard reading as a table of cards, and the import rules on a scratch address book.
#include "app/MTDao.h"
#include "exchange/ContactImport.h"
#include "exchange/VCardReader.h"
#include "tests/exchange/dbfixture.h"
#include "tests/support/testutil.h"

#include <QDir>
#include <sys/stat.h>

// Checks how vCard bytes become contacts and how those contacts reach address_tbl. A table of
// inputs drives CVCardReader::Parse alone, with each card flattened to one line of text so that a
// mismatch shows whole. The remaining tests share a fixture that puts two known rows into an open
// database. They hand cards, built by hand or read from files, to CContactImport::Import, then
// compare its result object and the table rows. Others write small folders and check which files
// CVCardReader::ReadFolder reads, refuses or reports as holding no card. GoogleTest picks up this
// overload by argument type, so failures print QString values as text.
void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace {
// Eight fields joined by seven bars, so an empty field still keeps its place and an ordinary card
// ends in a bar. "Han|Solo||||||" is a card with a name and nothing else. The file name is not
// part of the text.
QString Describe(const CVCardContact& c) {
    return QStringList{c.firstName, c.lastName, c.businessTel, c.mobileTel,
                       c.jobTitle,  c.email,    c.company,     c.isGroup ? "group" : ""}
        .join('|');
}
} // namespace

// Some expectations are rules of the reader. A WORK number is preferred to a HOME one, but a home
// number fills the business field when no other is there. FAX and pager numbers are dropped. "Acme
// Support Desk" without an N is split at its last space into "Acme Support" and "Desk". A card
// with just ORG takes the company as its first name too. A card with no name at all is still
// returned, because skipping it is left to the import.
TEST(VCardReader, ReadsTheCardsOfEveryVersion) {
    const struct {
        const char* name;
        // Built from a string literal, which ends at its first NUL. The NUL case therefore spells
        // the character as =00 and leaves it to the quoted-printable decoder to produce it.
        QByteArray data;
        // One Describe text per card, in the order the cards have in the data. The order and the
        // number of cards are compared as well.
        QStringList cards;
    } cases[] = {
        {"3.0 with typed numbers",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna;Maria;Dr.;\r\nFN:Dr. Anna Berg\r\nORG:Acme "
         "GmbH;Vertrieb\r\n"
         "TITLE:Leiterin\r\nTEL;TYPE=HOME,VOICE:0221 111\r\nTEL;TYPE=WORK,VOICE:0221 "
         "222\r\nTEL;TYPE=CELL:0170 333\r\n"
         "TEL;TYPE=WORK,FAX:0221 999\r\nEMAIL;TYPE=INTERNET:anna@example.de\r\nEND:VCARD\r\n",
         {"Anna|Berg|0221 222|0170 333|Leiterin|anna@example.de|Acme GmbH|"}},
        {"2.1 quoted-printable umlauts in Latin-1 and UTF-8",
         "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen\n"
         "ORG;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:B=C3=A4ckerei Gro=C3=9F\nTEL;WORK;VOICE:+49 221 1\n"
         "TEL;CELL:+49 170 2\nEMAIL;PREF;INTERNET:j@example.de\nEMAIL;INTERNET:other@example.de\nEND:VCARD\n",
         {"Jürgen|Müller|+49 221 1|+49 170 2||j@example.de|Bäckerei Groß|"}},
        {"2.1 soft line breaks",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Weiss;Eva\r\nTITLE;QUOTED-PRINTABLE;CHARSET=UTF-8:Gesch=C3=A4fts="
         "\r\nf=C3=BChrerin\r\n"
         "END:VCARD\r\n",
         {"Eva|Weiss|||Geschäftsführerin|||"}},
        {"folded lines and escapes",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nN:O'Brien;Sea\r\n n;;;\r\nORG:Smith\\, Jones \\; Co\r\nTITLE:Head "
         "of\r\n\t Sales\r\n"
         "EMAIL:sean@exa\r\n mple.ie\r\nEND:VCARD\r\n",
         {"Sean|O'Brien|||Head of Sales|sean@example.ie|Smith, Jones ; Co|"}},
        {"4.0 uri numbers, preference and group prefixes",
         "BEGIN:VCARD\nVERSION:4.0\nFN:Kim "
         "Lee\nN:Lee;Kim;;;\nitem1.TEL;VALUE=uri;TYPE=\"voice,home\":tel:+1-555-0100\n"
         "TEL;VALUE=uri;TYPE=\"cell,text\";PREF=1:tel:+1-555-0101\nTEL;TYPE=cell:tel:+1-555-0102\n"
         "EMAIL;TYPE=work:kim@work.example\nEMAIL;PREF=1:kim@home.example\nEND:VCARD\n",
         {"Kim|Lee|+1-555-0100|+1-555-0101||kim@home.example||"}},
        {"several cards, a group, no name, display name only",
         "BEGIN:VCARD\nVERSION:3.0\nN:;;;;\nTEL:12345\nEND:VCARD\n"
         "BEGIN:VCARD\nVERSION:4.0\nKIND:group\nFN:Team\nMEMBER:urn:uuid:1\nEND:VCARD\n"
         "BEGIN:VCARD\nVERSION:3.0\nX-ADDRESSBOOKSERVER-KIND:group\nN:Friends;;;;\nEND:VCARD\n"
         "BEGIN:VCARD\nVERSION:4.0\nFN:Acme Support Desk\nTEL;TYPE=fax:9\nTEL;TYPE=pager:8\nEND:VCARD\n",
         {"||12345|||||", "Team|||||||group", "|Friends||||||group", "Acme Support|Desk||||||"}},
        {"text outside cards and a last card without its end",
         "garbage line\nBEGIN:VCARD\nN:Solo;Han\nEND:VCARD\nN:Outside;Card\nBEGIN:VCARD\nN:Never;Ended\n",
         {"Han|Solo||||||", "Ended|Never||||||"}},
        {"quoted-printable value ending in = before the next property",
         "BEGIN:VCARD\nVERSION:2.1\nN;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=BCller;Hans=\nTEL;WORK:"
         "0221 5\n"
         "END:VCARD\n",
         {"Hans|Müller|0221 5|||||"}},
        {"END:VCARD right after a value ending in =",
         "BEGIN:VCARD\nVERSION:2.1\nN:Kurz;Karl\nTITLE;ENCODING=QUOTED-PRINTABLE:Chef=\nEND:VCARD\n"
         "BEGIN:VCARD\nVERSION:2.1\nN:Zwei;Zora\nEND:VCARD\n",
         {"Karl|Kurz|||Chef|||", "Zora|Zwei||||||"}},
        {"2.1 AGENT card nested in its owner",
         "BEGIN:VCARD\nVERSION:2.1\nN:Boss;Bea\nTEL;WORK:1\nAGENT:\nBEGIN:VCARD\nVERSION:2.1\nN:Assist;Al\n"
         "TEL;WORK:2\nEND:VCARD\nEMAIL:bea@example.de\nEND:VCARD\n",
         {"Bea|Boss|1|||bea@example.de||"}},
        {"two cards with only a company",
         "BEGIN:VCARD\nVERSION:3.0\nORG:Acme\nTEL:1\nEND:VCARD\nBEGIN:VCARD\nVERSION:3.0\nORG:Globex;Sales\n"
         "TEL:2\nEND:VCARD\n",
         {"Acme||1||||Acme|", "Globex||2||||Globex|"}},
        {"CHARSET=UTF-16 on 8-bit text",
         "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-16:Lee;Kim\nEND:VCARD\n",
         {"Kim|Lee||||||"}},
        {"a NUL in a quoted-printable value",
         "BEGIN:VCARD\nVERSION:2.1\nN;ENCODING=QUOTED-PRINTABLE:Nul;Nina=00'x\nEND:VCARD\n",
         {QString("Nina") + QChar(0) + "'x|Nul||||||"}},
        {"4.0: the e-mail of the lowest PREF is kept",
         "BEGIN:VCARD\nVERSION:4.0\nN:Pref;Pia;;;\nEMAIL:none@example\nEMAIL;PREF=3:three@example\n"
         "EMAIL;TYPE=work;PREF=1:one@example\nEMAIL;PREF=2:two@example\nEND:VCARD\n",
         {"Pia|Pref||||one@example||"}},
        {"4.0: a PREF beats none, wherever it stands",
         "BEGIN:VCARD\nVERSION:4.0\nN:Pref;Paul;;;\nEMAIL:first@example\nEMAIL;PREF=50:chosen@example\n"
         "END:VCARD\n",
         {"Paul|Pref||||chosen@example||"}},
        {"UTF-8 without declarations and Latin-1 bytes",
         "BEGIN:VCARD\nVERSION:3.0\nN:Øre;Åsa\nEND:VCARD\nBEGIN:VCARD\nVERSION:2.1\nN:K\xf6nig;J\xf6rg\nEND:"
         "VCARD\n",
         {"Åsa|Øre||||||", "Jörg|König||||||"}},
    };
    for (const auto& c : cases) {
        QStringList got;
        for (const CVCardContact& card : CVCardReader::Parse(c.data))
            got << Describe(card);
        // EXPECT rather than ASSERT, so one failing case does not hide those after it.
        EXPECT_EQ(got, c.cards) << c.name;
    }
}

class ContactImportTest : public OpenDatabaseTest {
protected:
    // The base class has to run first, since the inserts need its open database.
    void SetUp() override {
        OpenDatabaseTest::SetUp();
        // The last name is stored with a leading space, which cards do not have; the import has to
        // match "BERG" to " Berg" despite the space and the case. The numbers 10 and 12 leave a
        // gap, which shows that new rows continue after the largest number instead of filling 11.
        db.Execute("insert into address_tbl values (10,'Anna',' Berg','1','2','Old job','old@x.de','Old "
                   "Co','A memo')");
        // The doubled quote is SQL escaping; the stored name is " O'Neil".
        db.Execute("insert into address_tbl values (12,'Bob',' O''Neil','5','','','','','')");
    }
    // Sorted by user_seq so that rows can be compared by position. The fields of a row follow the
    // column order: number, first and last name, business and mobile number, job title, e-mail,
    // company, memo.
    QStringList Table() { return TableRows(&db, "select * from address_tbl order by user_seq"); }
    static CVCardContact Card(const QString& first, const QString& last, const QString& tel = "",
                              const QString& email = "") {
        CVCardContact c;
        c.firstName = first;
        c.lastName = last;
        c.businessTel = tel;
        c.email = email;
        return c;
    }
};

// The six cards take every branch: Jürgen is inserted as 12 + 1 = 13, anna updates row 10, the
// group is skipped, the blank card is counted as unnamed, JÜRGEN matches the row just inserted,
// and Bob updates row 12. An update replaces the old values, so even the memo "A memo" ends up
// empty.
TEST_F(ContactImportTest, AddsNewContactsAndUpdatesThoseOfTheSameNameKeepingItsSpelling) {
    CVCardContact anna = Card("anna", "BERG", "0221 9", "anna@example.de");
    anna.mobileTel = "0170 9";
    anna.jobTitle = "Chefin";
    // The bar is stored in the table as "@()@!@", while the result hands the company back as it
    // was on the card.
    anna.company = "Acme | Co";
    CVCardContact group = Card("Team", "");
    group.isGroup = true;
    // JÜRGEN has to come after Jürgen: the pair checks that a card also matches a contact added
    // earlier in the same import, with umlauts compared regardless of case.
    const std::vector<CVCardContact> cards{
        Card("Jürgen", "Müller", "0221 1"), anna, group, Card("", ""), Card("JÜRGEN", "MÜLLER", "0221 2"),
        Card("Bob", "O'Neil", "6")};
    CContactImportResult result;
    ASSERT_TRUE(CContactImport::Import(db, cards, &result)) << result.error.toStdString();
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(result.unnamed, 1);
    // Six cards less the group and the blank one. The result has an entry per contact card, not
    // per row, so Jürgen appears twice. ASSERT, because the checks below index up to contacts[3].
    ASSERT_EQ(result.contacts.size(), 4u);
    // user_seq counts every contact card from the largest before the import, updates included.
    EXPECT_EQ(Table(), QStringList({"10|Anna| Berg|0221 9|0170 9|Chefin|anna@example.de|Acme @()@!@ Co|",
                                    "12|Bob| O'Neil|6|||||", "13|Jürgen| Müller|0221 2|||||"}));
    EXPECT_TRUE(result.contacts[0].added);
    EXPECT_FALSE(result.contacts[1].added);
    EXPECT_EQ(result.contacts[1].userSeq, 10);
    EXPECT_EQ(result.contacts[1].first, "Anna");
    EXPECT_EQ(result.contacts[1].last, " Berg");
    EXPECT_EQ(result.contacts[1].company, "Acme | Co");
    // The second Jürgen card counts as an update of row 13 and reports the spelling of the first.
    EXPECT_FALSE(result.contacts[2].added);
    EXPECT_EQ(result.contacts[2].userSeq, 13);
    EXPECT_EQ(result.contacts[2].first, "Jürgen");
    EXPECT_EQ(result.contacts[2].last, " Müller");
    EXPECT_FALSE(result.contacts[3].added);
}

// Cards without any name (only a number, only an address, a blank name) name nobody: each is
// skipped and counted with its file, never merged into one blank contact that takes their numbers.
TEST_F(ContactImportTest, CardsWithoutANameAreSkippedAndCounted) {
    const QStringList before = Table();
    std::vector<CVCardContact> cards;
    for (const char* file : {"tel.vcf", "mail.vcf", "blank.vcf"}) {
        const QByteArray data =
            QByteArray(file) == "tel.vcf"    ? "BEGIN:VCARD\nVERSION:3.0\nTEL:111\nEND:VCARD\n"
            : QByteArray(file) == "mail.vcf" ? "BEGIN:VCARD\nVERSION:3.0\nEMAIL:a@b.c\nEND:VCARD\n"
                                             : "BEGIN:VCARD\nVERSION:3.0\nN: ; ;;;\nFN: \nTEL:222\n"
                                               "END:VCARD\n";
        // Parse sees bytes and no file, so the name is set here on a copy of each card; the import
        // needs it to fill unnamedFiles.
        for (CVCardContact c : CVCardReader::Parse(data)) {
            c.fileName = file;
            cards.push_back(c);
        }
    }
    // The name consists of NUL, escape and delete characters. The strings are not empty, yet the
    // card has to count as unnamed, so a plain test for emptiness would not do.
    CVCardContact control = Card(QString(QChar(0)) + "\x1b", QString(QChar(0x7f)), "333");
    control.fileName = "control.vcf";
    cards.push_back(control);
    CContactImportResult result;
    ASSERT_TRUE(CContactImport::Import(db, cards, &result)) << result.error.toStdString();
    EXPECT_EQ(result.unnamed, 4);
    EXPECT_EQ(result.unnamedFiles, QStringList({"tel.vcf", "mail.vcf", "blank.vcf", "control.vcf"}));
    EXPECT_TRUE(result.contacts.empty());
    EXPECT_EQ(Table(), before);
}

TEST_F(ContactImportTest, AFailureWritesNothing) {
    const QStringList before = Table();
    // RAISE(ABORT) undoes just the statement that fired the trigger, so earlier writes go away
    // only if the import rolls them back itself. The trigger fires for the first name "Bad" alone
    // and can stay in place for the second import below.
    db.Execute("CREATE TRIGGER refuse BEFORE INSERT ON address_tbl WHEN NEW.user_fname = 'Bad' "
               "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    CContactImportResult result;
    // The refused card stands last on purpose: by then there is an update of Anna and an insert of
    // New to take back.
    EXPECT_FALSE(CContactImport::Import(
        db, {Card("Anna", "Berg", "7"), Card("New", "One"), Card("Bad", "Card")}, &result));
    EXPECT_TRUE(result.error.contains("refused by the test"));
    EXPECT_TRUE(result.contacts.empty());
    EXPECT_EQ(Table(), before);
    // The connection is usable again afterwards.
    ASSERT_TRUE(CContactImport::Import(db, {Card("New", "One")}, &result));
    EXPECT_EQ(Table().size(), before.size() + 1);
}

TEST_F(ContactImportTest, ReadsTheCardsOfOneFolderOnly) {
    QDir(dir()).mkpath("cards/Sub");
    // The file is closed when the lambda returns, so its data is on disk before the folder is
    // read. A failed ASSERT leaves the lambda, not the test.
    auto write = [&](const QString& name, const QByteArray& data) {
        QFile f(dir() + "/cards/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    // Written before a.VCF, so the expected order A, C, B comes from the file names and not from
    // the order of creation. Within a file the cards keep their order.
    write("b.vcf", "BEGIN:VCARD\nN:Two;B\nEND:VCARD\n");
    write("a.VCF", "BEGIN:VCARD\nN:One;A\nEND:VCARD\nBEGIN:VCARD\nN:Three;C\nEND:VCARD\n");
    write("notes.txt", "BEGIN:VCARD\nN:Not;Me\nEND:VCARD\n");
    write("Sub/c.vcf", "BEGIN:VCARD\nN:Deeper;D\nEND:VCARD\n");
    std::vector<CVCardContact> cards;
    QString error;
    ASSERT_TRUE(CVCardReader::ReadFolder(dir() + "/cards", &cards, &error));
    QStringList names;
    for (const auto& c : cards)
        names << c.firstName;
    EXPECT_EQ(names, QStringList({"A", "C", "B"}));
    EXPECT_TRUE(CVCardReader::HasCards(dir() + "/cards"));
    // The parent holds cards only in its subfolder, which is not searched.
    EXPECT_FALSE(CVCardReader::HasCards(dir()));
    EXPECT_FALSE(CVCardReader::ReadFolder(dir() + "/none", &cards, &error));
}

TEST_F(ContactImportTest, ValuesFromFilesAreBoundAndLongOnesCut) {
    // The quote and bracket would end the value if it were pasted into the SQL text. Bound as a
    // parameter, the whole text is stored as a name, less its NUL.
    CVCardContact nul = Card(QString("Nina") + QChar(0) + "'); drop table address_tbl; --", "Nul", "1");
    CVCardContact longer = Card("Long", "Memo", QString(40000, QChar('7')));
    CContactImportResult result;
    ASSERT_TRUE(CContactImport::Import(db, {nul, longer}, &result)) << result.error.toStdString();
    // Only the number of 40000 digits counts as cut; dropping the NUL from the other card does
    // not.
    EXPECT_EQ(result.cutValues, 1);
    const QStringList table = Table();
    ASSERT_EQ(table.size(), 4);
    // No NUL is stored.
    EXPECT_EQ(table[2], QString("13|Nina'); drop table address_tbl; --| Nul|1|||||"));
    // Section 3, counted from 0, is the business number, cut from 40000 to 32767 characters.
    EXPECT_EQ(table[3].section('|', 3, 3).size(), 32767);
}

TEST_F(ContactImportTest, OnlyRegularFilesWithinTheBoundAreRead) {
    const QString cards = dir() + "/cards";
    QDir(dir()).mkpath("cards");
    QDir(dir()).mkpath("elsewhere");
    auto write = [&](const QString& path, const QByteArray& data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    write(cards + "/a.vcf", "BEGIN:VCARD\nN:One;A\nEND:VCARD\n");
    write(dir() + "/elsewhere/real.vcf", "BEGIN:VCARD\nN:Linked;L\nEND:VCARD\n");
    // A link to a regular file is followed, and its card carries the name of the link, b.vcf, not
    // that of the target.
    ASSERT_TRUE(QFile::link(dir() + "/elsewhere/real.vcf", cards + "/b.vcf"));
    // An endless device: reading it to its end would never finish.
    ASSERT_TRUE(QFile::link("/dev/zero", cards + "/c.vcf"));
    // A pipe without a writer: an ordinary blocking open for reading would hang the test here.
    ASSERT_EQ(mkfifo(QFile::encodeName(cards + "/d.vcf").constData(), 0600), 0);
    {
        // Larger than the bound, without taking the space.
        QFile huge(cards + "/e.vcf");
        // One byte over the bound, the smallest size that has to be refused. The inner block
        // closes the file before the folder is read.
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(CVCardReader::kMaxFileBytes + 1));
    }
    std::vector<CVCardContact> read;
    QString error;
    QStringList refused;
    // Refused files do not fail the folder: the call still succeeds and lists them by name beside
    // the cards it could read.
    ASSERT_TRUE(CVCardReader::ReadFolder(cards, &read, &error, &refused)) << error.toStdString();
    QStringList names;
    for (const auto& c : read)
        names << c.firstName + "@" + c.fileName;
    EXPECT_EQ(names, QStringList({"A@a.vcf", "L@b.vcf"}));
    EXPECT_EQ(refused, QStringList({"c.vcf", "d.vcf", "e.vcf"}));
}

// Cards saved as UTF-16 (with or without the byte order mark, either order) are read as cards in
// UTF-8 are; a file in which no card is found is named.
TEST_F(ContactImportTest, CardFilesInUtf16AreReadAndFilesWithoutCardsNamed) {
    const QString cards = dir() + "/cards";
    QDir(dir()).mkpath("cards");
    // %1 takes a first name that tells the encoding of each file, and the ü shows that the text
    // was really decoded and not just stripped of its zero bytes.
    const QString card =
        QString::fromUtf8("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Müller;%1\r\nTEL:1\r\nEND:VCARD\r\n");
    // The flag of Utf16Bytes goes with the mark before it: true with FF FE, the little-endian
    // mark, false with FE FF, the big-endian one. The files b and d have no mark, so their byte
    // order has to be found from the content.
    const struct {
        const char* file;
        QByteArray bytes;
    } files[] = {
        {"a.vcf", "\xff\xfe" + Utf16Bytes(card.arg("LeMark"), true)},
        {"b.vcf", Utf16Bytes(card.arg("Le"), true)},
        {"c.vcf", "\xfe\xff" + Utf16Bytes(card.arg("BeMark"), false)},
        {"d.vcf", Utf16Bytes(card.arg("Be"), false)},
        {"e.vcf", "\xef\xbb\xbf" + card.arg("Utf8Mark").toUtf8()},
        {"f.vcf", "no card here\r\n"},
    };
    for (const auto& f : files) {
        QFile out(cards + "/" + f.file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.bytes);
    }
    std::vector<CVCardContact> read;
    QString error;
    QStringList refused, empty;
    ASSERT_TRUE(CVCardReader::ReadFolder(cards, &read, &error, &refused, nullptr, &empty));
    QStringList got;
    for (const auto& c : read)
        got << c.firstName + " " + c.lastName + "@" + c.fileName;
    EXPECT_EQ(got, QStringList({"LeMark Müller@a.vcf", "Le Müller@b.vcf", "BeMark Müller@c.vcf",
                                "Be Müller@d.vcf", "Utf8Mark Müller@e.vcf"}));
    // A readable file without a card is not a refused one; it goes into the separate list.
    EXPECT_TRUE(refused.isEmpty());
    EXPECT_EQ(empty, QStringList({"f.vcf"}));
}

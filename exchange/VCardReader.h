#pragma once
// Reads contacts from vCard files (versions 2.1 to 4.0): folded lines, QUOTED-PRINTABLE values
// with their character set, escaped texts, typed telephone numbers. A folder of .vcf files
// stands for a contact folder, each card for a contact.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <vector>

struct CVCardContact {
    QString firstName;
    QString lastName;
    QString businessTel; // the work number, else the first number that is no mobile, fax or pager
    QString mobileTel;
    QString jobTitle;
    QString email; // the preferred address, else the first
    QString company;
    bool isGroup = false; // a group (distribution list) card: no contact
    QString fileName;     // the file the card came from
};

class CVCardReader {
public:
    // Every card of the text, in order (UTF-8 or the character sets the cards name; see
    // TextFileAsUtf8 for whole files in UTF-16).
    static std::vector<CVCardContact> Parse(const QByteArray& data);
    // The cards of the .vcf files directly in the folder, files in name order. False (with the
    // reason) when the folder or a file cannot be read, or when stop was set. A file that is no
    // regular file or is larger than the bound is not read and named in *refused; a file that
    // holds no card is named in *empty. Files in UTF-16 are read as files in UTF-8 are.
    static bool ReadFolder(const QString& folder, std::vector<CVCardContact>* cards, QString* error,
                           QStringList* refused = nullptr, const std::atomic<bool>* stop = nullptr,
                           QStringList* empty = nullptr);
    // The largest card file read.
    static constexpr qint64 kMaxFileBytes = qint64(64) << 20;
    // True when the folder holds .vcf files directly.
    static bool HasCards(const QString& folder);
};

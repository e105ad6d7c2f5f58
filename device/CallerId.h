#pragma once
// Caller identification: a number from the module or a peer is matched against the address book;
// a peer's integration text "#:number#:first#:last" is checked before anything uses it.
#include <QString>

class CMTDaoDatabase;

// The decimal digits of a text, in order (at most 127 of them).
QString KeepDigits(const QString& text);
// "+<code>rest" becomes "rest" when the number starts with "+" and the nation code; a number
// starting with "+" and another code, or not with "+", is returned unchanged.
QString StripNationCode(const QString& number, const QString& nationCode);

struct CCallerMatch {
    bool matched = false;
    QString firstName; // unescaped
    QString lastName;  // as stored, with its leading blank
};

// Walks "Select user_tel , user_mobile , user_lname , user_fname from address_tbl" and returns the
// first contact whose telephone or (then) mobile number, reduced to digits after the nation code
// is removed, equals number. Throws CDaoException when the database fails.
CCallerMatch FindCallerByNumber(CMTDaoDatabase* db, const QString& number, const QString& nationCode);

// A peer's text, checked: fields cut at the "#:" markers, the number reduced to digits.
struct CIntegrationText {
    QString number;
    QString firstName;
    QString lastName;
};
// Longest name part taken from a peer (the address book's name fields hold 48 characters).
constexpr int kMaxCallerNameLength = 48;
// False (with the reason) when the text is longer than any caller text, holds control characters
// or bytes that were not UTF-8, has more than the three fields or a name part too long for the
// address book; nothing of such a text is used. Names lose their surrounding blanks.
bool ParseIntegrationText(const QString& text, CIntegrationText* out, QString* why = nullptr);

#pragma once
// Hex texts of the command set to bytes.
#include <QString>

class CHexConverter {
public:
    CHexConverter() = default;
    virtual ~CHexConverter() = default;

    // 1 for an empty text (nothing written), else 0; the last complete pair wins.
    int HexTextToByte(const QString& text, unsigned char* out) const;
    int HexPairToInt(const char* pair) const;
    int HexDigitWeight(char c, int position) const;
    int HighNibble(QChar c) const { return LowNibble(c) * 16; }
    int LowNibble(QChar c) const;
};

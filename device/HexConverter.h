#pragma once
// Hex texts of the command set to bytes.
#include <QString>

#include <cstdint>
#include <initializer_list>

// The command text of a code and its parameter bytes: CommandText(CMD_CTI_MODE, {0}) is "0x51 0x00".
QString CommandText(std::uint8_t code, std::initializer_list<std::uint8_t> params = {});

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

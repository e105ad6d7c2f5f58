/*
 * Writes command codes as hex text and turns hex text back into byte values.
 */
#include "device/HexConverter.h"

QString CommandText(std::uint8_t code, std::initializer_list<std::uint8_t> params) {
    QString text = QString::asprintf("0x%02X", code);
    for (std::uint8_t p : params)
        text += QString::asprintf(" 0x%02X", p);
    return text;
}

namespace {
bool IsSeparator(QChar c) {
    return c == '\n' || c == '\r' || c == ' ' || c == QChar(0);
}
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace

// A character that is no hex digit counts as 0, which lets the x of a 0x prefix pass as a digit in
// HexTextToByte.
int CHexConverter::LowNibble(QChar c) const {
    char a = c.toLatin1();
    if (a >= '1' && a <= '9') return a - '0';
    if (a >= 'A' && a <= 'F') return a - 'A' + 10;
    if (a >= 'a' && a <= 'f') return a - 'a' + 10;
    return 0;
}

// Positions count from the right, starting at 1: for "5A", '5' at position 2 gives 80 and 'A' at
// position 1 gives 10, so HexPairToInt returns 90.
int CHexConverter::HexDigitWeight(char c, int position) const {
    int v = DigitValue(c);
    if (v < 0) return -1;
    for (int i = 1; i < position; ++i)
        v *= 16;
    return v;
}

int CHexConverter::HexPairToInt(const char* pair) const {
    return HexDigitWeight(pair[0], 2) + HexDigitWeight(pair[1], 1);
}

// Each pair overwrites out, so "0x51" first stores 0x00 for its prefix and then 0x51. A digit
// followed by a separator or by the end of the text is dropped.
int CHexConverter::HexTextToByte(const QString& text, unsigned char* out) const {
    if (text.isEmpty()) return 1;
    const int len = text.size();
    for (int i = 0; i < len;) {
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        int high = HighNibble(text[i]);
        if (++i >= len) break;
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        *out = static_cast<unsigned char>(high | LowNibble(text[i]));
        ++i;
    }
    return 0;
}

#pragma once
// The texts of list rows made with few allocations. A list of many rows otherwise makes and frees
// one block of memory for each of its cells, and one for each row's list of them: here each row
// is packed into one text that shares a block with the rows made before and after it (a cell read
// out of it shares the block too, and is copied out first when it changes, as any shared text
// is). A block goes once no row or cell of it is left.
#include "app/PackedRow.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <vector>

class CRowTexts {
public:
    // Starts a row of that many cells, all empty. One object makes many rows, one at a time.
    void Begin(int columns);
    // A cell's text as UTF-8 bytes; they must stay until Take (bytes that are no UTF-8 read as
    // QString::fromUtf8 reads them).
    void SetUtf8(int column, QByteArrayView utf8);
    void SetText(int column, QString text);
    // A text of the object's own for the cell, empty, to be written before Take; its memory serves
    // the same cell of the next rows.
    QString& Scratch(int column);
    // The row's texts.
    CPackedRow Take();

private:
    enum class Kind { Utf8, Text, Scratch };
    struct Cell {
        Kind kind = Kind::Utf8;
        QByteArrayView utf8;
        QString text;
        QString scratch;
        // The cell's text (none for UTF-8 bytes).
        const QString* Text() const {
            return kind == Kind::Text ? &text : kind == Kind::Scratch ? &scratch : nullptr;
        }
    };
    std::vector<Cell> m_cells;
    // The block the next rows are written into, and how much of it is taken.
    QString m_block;
    qsizetype m_nUsed = 0;
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
};

#pragma once
// The texts of list rows made with few allocations. A list of many rows otherwise makes and frees
// one block of memory for each of its cells: here every cell is a text of its own that shares a
// block with the cells of this and the next rows, and a cell changed later is copied out of the
// block first, as any shared text is. A block goes once no cell of it is left.
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <utility>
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
    QStringList Take();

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
    std::vector<std::pair<qsizetype, qsizetype>> m_spans;
    // The block the next rows are written into, and how much of it is taken.
    QString m_block;
    qsizetype m_nUsed = 0;
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
};

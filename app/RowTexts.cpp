#include "app/RowTexts.h"

#include <algorithm>
#include <cstring>

namespace {
// Characters of a block: the cells of some tens of call rows.
constexpr qsizetype kBlockChars = 4096;
} // namespace

void CRowTexts::Begin(int columns) {
    m_cells.resize(size_t(std::max(columns, 0)));
    for (Cell& c : m_cells) {
        c.kind = Kind::Utf8;
        c.utf8 = {};
        c.text.clear();
    }
}

void CRowTexts::SetUtf8(int column, QByteArrayView utf8) {
    Cell& cell = m_cells[size_t(column)];
    cell.kind = Kind::Utf8;
    cell.utf8 = utf8;
}

void CRowTexts::SetText(int column, QString text) {
    Cell& cell = m_cells[size_t(column)];
    cell.kind = Kind::Text;
    cell.text = std::move(text);
}

QString& CRowTexts::Scratch(int column) {
    Cell& cell = m_cells[size_t(column)];
    cell.kind = Kind::Scratch;
    cell.scratch.resize(0);
    return cell.scratch;
}

CPackedRow CRowTexts::Take() {
    // UTF-8 never takes fewer bytes than UTF-16 takes units: the bytes bound the block. The row
    // starts with its count and two units for each cell's length.
    const qsizetype header = 1 + 2 * qsizetype(m_cells.size());
    qsizetype total = header;
    for (const Cell& c : m_cells)
        total += (c.Text() ? c.Text()->size() : c.utf8.size()) + 1;
    if (m_block.isNull() || m_block.size() - m_nUsed < total) {
        m_block = QString(std::max(total, kBlockChars), Qt::Uninitialized);
        m_nUsed = 0;
    }
    // The block is written only here, where this object holds it: no row's texts change.
    QString::DataPointer& shared = m_block.data_ptr();
    char16_t* const begin = shared.data() + m_nUsed;
    begin[0] = char16_t(m_cells.size());
    char16_t* out = begin + header;
    char16_t* length = begin + 1;
    for (const Cell& c : m_cells) {
        char16_t* const from = out;
        if (const QString* text = c.Text()) {
            std::memcpy(static_cast<void*>(out), text->constData(), size_t(text->size()) * sizeof(QChar));
            out += text->size();
        } else {
            // Most stored texts are ASCII: each byte is its character; a text that is not is
            // decoded from its start.
            for (const char b : c.utf8) {
                if (uchar(b) >= 0x80) {
                    out = reinterpret_cast<char16_t*>(
                        m_decoder.appendToBuffer(reinterpret_cast<QChar*>(from), c.utf8));
                    break;
                }
                *out++ = char16_t(uchar(b));
            }
        }
        const qsizetype size = out - from;
        *length++ = char16_t(size & 0xffff);
        *length++ = char16_t(size >> 16);
        // Each cell ends as every text does.
        *out++ = u'\0';
    }
    // The row is one more holder of the block; its text leaves out the last cell's NUL.
    shared.d_ptr()->ref();
    CPackedRow row(QString(QString::DataPointer(shared.d_ptr(), begin, (out - begin) - 1)));
    m_nUsed += out - begin;
    for (Cell& c : m_cells) {
        c.utf8 = {};
        c.text.clear();
    }
    return row;
}

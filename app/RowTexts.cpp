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

QStringList CRowTexts::Take() {
    // UTF-8 never takes fewer bytes than UTF-16 takes units: the bytes bound the block.
    qsizetype total = 0;
    for (const Cell& c : m_cells)
        total += (c.Text() ? c.Text()->size() : c.utf8.size()) + 1;
    if (m_block.isNull() || m_block.size() - m_nUsed < total) {
        m_block = QString(std::max(total, kBlockChars), Qt::Uninitialized);
        m_nUsed = 0;
    }
    // The block is written only here, where this object holds it: no cell's text changes.
    QString::DataPointer& shared = m_block.data_ptr();
    QChar* const begin = reinterpret_cast<QChar*>(shared.data()) + m_nUsed;
    QChar* out = begin;
    m_spans.clear();
    for (const Cell& c : m_cells) {
        const qsizetype start = out - begin;
        if (const QString* text = c.Text()) {
            std::memcpy(static_cast<void*>(out), text->constData(), size_t(text->size()) * sizeof(QChar));
            out += text->size();
        } else {
            // Most stored texts are ASCII: each byte is its character; a text that is not is
            // decoded from its start.
            QChar* const from = out;
            for (const char b : c.utf8) {
                if (uchar(b) >= 0x80) {
                    out = m_decoder.appendToBuffer(from, c.utf8);
                    break;
                }
                *out++ = QChar(char16_t(uchar(b)));
            }
        }
        m_spans.emplace_back(start, (out - begin) - start);
        // Each cell ends as every text does.
        *out++ = QChar(u'\0');
    }
    QStringList texts;
    texts.reserve(qsizetype(m_spans.size()));
    char16_t* const at = shared.data() + m_nUsed;
    // The block counts the row's texts at once: one atomic step a row rather than one a cell.
    int held = 0;
    for (const auto& [start, size] : m_spans) {
        if (size == 0) {
            texts.append(QString());
            continue;
        }
        ++held;
        texts.append(QString(QString::DataPointer(shared.d_ptr(), at + start, size)));
    }
    shared.d_ptr()->ref_.fetchAndAddRelaxed(held);
    m_nUsed += out - begin;
    for (Cell& c : m_cells) {
        c.utf8 = {};
        c.text.clear();
    }
    return texts;
}

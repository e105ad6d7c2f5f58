#include "app/RowTexts.h"

#include <algorithm>
#include <cstring>

void CRowTexts::Begin(int columns) {
    m_cells.assign(size_t(std::max(columns, 0)), Cell{});
}

void CRowTexts::SetUtf8(int column, QByteArrayView utf8) {
    Cell& cell = m_cells[size_t(column)];
    cell.utf8 = utf8;
    cell.text.clear();
    cell.bText = false;
}

void CRowTexts::SetText(int column, QString text) {
    Cell& cell = m_cells[size_t(column)];
    cell.utf8 = {};
    cell.text = std::move(text);
    cell.bText = true;
}

QStringList CRowTexts::Take() {
    // UTF-8 never takes fewer bytes than UTF-16 takes units: the bytes bound the block.
    qsizetype total = 0;
    for (const Cell& c : m_cells)
        total += (c.bText ? c.text.size() : c.utf8.size()) + 1;
    QString block(total, Qt::Uninitialized);
    QChar* const begin = block.data();
    QChar* out = begin;
    m_spans.clear();
    for (const Cell& c : m_cells) {
        const qsizetype start = out - begin;
        if (c.bText) {
            std::memcpy(static_cast<void*>(out), c.text.constData(), size_t(c.text.size()) * sizeof(QChar));
            out += c.text.size();
        } else if (!c.utf8.isEmpty()) {
            out = m_decoder.appendToBuffer(out, c.utf8);
        }
        m_spans.emplace_back(start, (out - begin) - start);
        // Each cell ends as every text does.
        *out++ = QChar(u'\0');
    }
    QStringList texts;
    texts.reserve(qsizetype(m_spans.size()));
    QString::DataPointer& shared = block.data_ptr();
    for (const auto& [start, size] : m_spans) {
        if (size == 0) {
            texts.append(QString());
            continue;
        }
        shared.d_ptr()->ref();
        texts.append(QString(QString::DataPointer(shared.d_ptr(), shared.data() + start, size)));
    }
    for (Cell& c : m_cells)
        c = Cell{};
    return texts;
}

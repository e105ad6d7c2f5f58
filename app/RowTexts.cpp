#include "app/RowTexts.h"

#include <algorithm>
#include <cstring>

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
    QString block(total, Qt::Uninitialized);
    QChar* const begin = block.data();
    QChar* out = begin;
    m_spans.clear();
    for (const Cell& c : m_cells) {
        const qsizetype start = out - begin;
        if (const QString* text = c.Text()) {
            std::memcpy(static_cast<void*>(out), text->constData(), size_t(text->size()) * sizeof(QChar));
            out += text->size();
        } else if (std::all_of(c.utf8.begin(), c.utf8.end(), [](char b) { return uchar(b) < 0x80; })) {
            // Most stored texts are ASCII: each byte is its character.
            for (const char b : c.utf8)
                *out++ = QChar(char16_t(uchar(b)));
        } else {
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
    for (Cell& c : m_cells) {
        c.utf8 = {};
        c.text.clear();
    }
    return texts;
}

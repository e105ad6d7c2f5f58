#pragma once
// A row's cell texts packed into one text: its memory is a share of a block that the texts of
// many rows fill (CRowTexts), so a row costs no allocation of its own and goes in one step. A
// cell is read where it lies; a row whose cells are to change is unpacked into a list first.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <utility>

class CPackedRow {
public:
    CPackedRow() = default;
    bool IsNull() const { return m_packed.isNull(); }
    // How many cells the row has.
    int Count() const { return m_packed.isEmpty() ? 0 : int(m_packed.at(0).unicode()); }
    // A cell where it lies; empty past the last.
    QStringView View(int column) const {
        const int count = Count();
        if (column < 0 || column >= count) return {};
        const auto* units = reinterpret_cast<const char16_t*>(m_packed.constData());
        auto length = [units](int cell) {
            return qsizetype(units[1 + 2 * cell]) | qsizetype(units[2 + 2 * cell]) << 16;
        };
        qsizetype at = 1 + 2 * qsizetype(count);
        for (int cell = 0; cell < column; ++cell)
            at += length(cell) + 1;
        return QStringView(units + at, length(column));
    }
    // A cell as a text that shares the row's block.
    QString Cell(int column) const {
        const QStringView cell = View(column);
        if (cell.isEmpty()) return QString();
        QString::DataPointer& whole = const_cast<QString&>(m_packed).data_ptr();
        if (!whole.d_ptr()) return cell.toString();
        // One more holder of the block.
        whole.d_ptr()->ref();
        return QString(QString::DataPointer(whole.d_ptr(), const_cast<char16_t*>(cell.utf16()), cell.size()));
    }
    QStringList Unpacked() const {
        QStringList cells;
        const int count = Count();
        cells.reserve(count);
        for (int column = 0; column < count; ++column)
            cells.append(Cell(column));
        return cells;
    }

private:
    friend class CRowTexts;
    explicit CPackedRow(QString packed) : m_packed(std::move(packed)) {}
    // The count, each cell's length in two units (low, high), then the cells end to end, each
    // ended by a NUL as every text is.
    QString m_packed;
};

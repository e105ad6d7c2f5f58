#include "tests/support/textfit.h"

#include <QAbstractButton>
#include <QLabel>
#include <gtest/gtest.h>

void ExpectTextsFit(QWidget* dialog) {
    for (QLabel* l : dialog->findChildren<QLabel*>()) {
        if (!l->isVisible() || l->wordWrap()) continue;
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->contentsRect().width())
            << "label cut: " << l->text().toStdString();
    }
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
        if (!b->isVisible() || b->text().isEmpty()) continue;
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width())
            << "button cut: " << b->text().toStdString();
    }
}

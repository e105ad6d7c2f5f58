// Test entry: a QApplication so that widget tests and queued messages work headless.
#include <QApplication>
#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A run under a named locale, as a user's session sets it (programs the tests start inherit it).
    const QByteArray wanted = qgetenv("KSW_TEST_LOCALE");
    if (!wanted.isEmpty()) {
        qputenv("LANG", wanted);
        qputenv("LC_ALL", wanted);
    }
    QApplication app(argc, argv);
    // It proves nothing when the C library lacks the locale.
    if (!wanted.isEmpty() && !std::setlocale(LC_ALL, wanted.constData())) {
        std::fprintf(stderr, "Locale %s is not installed (scripts/install-deps generates it)\n", wanted.constData());
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Test entry: a QApplication so that widget tests and queued messages work headless; the tests of
// the window-free libraries (KSW_TEST_CORE) run under a QCoreApplication, with no window system.
#ifdef KSW_TEST_CORE
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#else
#include <QApplication>
using TestApplication = QApplication;
#endif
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
    TestApplication app(argc, argv);
    // It proves nothing when the C library lacks the locale.
    if (!wanted.isEmpty() && !std::setlocale(LC_ALL, wanted.constData())) {
        std::fprintf(stderr, "Locale %s is not installed (scripts/install-deps generates it)\n", wanted.constData());
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // CI runs where every test can run: there a skipped test is a failure, not a quiet pass.
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    if (qEnvironmentVariableIsSet("KSW_FAIL_ON_SKIP") && unit->skipped_test_count() > 0) {
        for (int i = 0; i < unit->total_test_suite_count(); ++i) {
            const ::testing::TestSuite* suite = unit->GetTestSuite(i);
            for (int j = 0; j < suite->total_test_count(); ++j)
                if (suite->GetTestInfo(j)->result()->Skipped())
                    std::fprintf(stderr, "KSW_FAIL_ON_SKIP: %s.%s was skipped\n", suite->name(),
                                 suite->GetTestInfo(j)->name());
        }
        return 1;
    }
    return result;
}

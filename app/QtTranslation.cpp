#include "app/QtTranslation.h"

#include "app/LangFile.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

bool ApplyQtTranslation(int language) {
    // One translation at a time; only the main thread switches languages.
    static QPointer<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    const QString code = CLangFile(language).GetText("#:qt_language");
    // Qt's texts are English to begin with.
    if (code.isEmpty() || code == QLatin1String("en")) return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QLocale(code), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

/*
 * Loads Qt's qtbase catalogue for Chinese as used in China and installs it in the application,
 * giving up quietly when either step fails.
 */
#include "QtChineseTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QTranslator* installQtChineseTranslation(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        // Freed at once; as a child of the application it would otherwise stay until exit, unused.
        delete translator;
        return nullptr;
    }
    return translator;
}

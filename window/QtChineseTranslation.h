#pragma once

class QCoreApplication;
class QTranslator;

/**
 * Loads the toolkit's own simplified-Chinese texts (context menus of text boxes, standard
 * buttons), whatever the process's locale, so no English appears among the program's Chinese.
 * Returns the installed translator (owned by `app`), or nullptr when the toolkit's translation
 * files are not installed; the English texts then stay.
 */
QTranslator* installQtChineseTranslation(QCoreApplication& app);

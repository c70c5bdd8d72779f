#pragma once
#include <QString>

class QCoreApplication;
class QLocale;

// Whether Qt's own texts (standard buttons, file dialogs) should be Japanese like the rest of the
// program: when the system language is Japanese, or when none is set (a bare "C"/"POSIX" locale,
// as on a fresh desktop session without a language), since every other text is Japanese anyway.
bool wants_japanese_qt_texts(const QLocale &system_locale, const QString &lang_variables);

// The locale variables that name the language, in glibc's order of precedence (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG), the first one set; empty when none is.
QString language_variables_from_environment();

// Loads Qt's Japanese translations (Debian's qt6-translations-l10n) into the application when
// wanted. False, with a console line, when the files are not installed: Qt then speaks English.
bool install_qt_translations(QCoreApplication &app, const QLocale &system_locale,
                             const QString &lang_variables, const QString &translations_dir);

/*
 * Decides whether Qt's built-in texts should be Japanese and, if so, loads and installs the
 * translator. The caller passes in the locale and the variables' text, so the decision itself
 * reads no environment.
 */
#include "app/qt_translations.h"

#include "core/console.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

bool wants_japanese_qt_texts(const QLocale &system_locale, const QString &lang_variables)
{
    if (system_locale.language() == QLocale::Japanese)
        return true;
    const QString lang = lang_variables.trimmed();
    // "C.UTF-8" matches through the "C." prefix, while "en_US.UTF-8" matches nothing here and
    // keeps Qt's texts untranslated.
    return lang.isEmpty() || lang == QLatin1String("C") || lang.startsWith(QLatin1String("C."))
        || lang == QLatin1String("POSIX");
}

QString language_variables_from_environment()
{
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        // A variable that is set but empty is passed over like an unset one.
        if (!value.isEmpty())
            return value;
    }
    return {};
}

bool install_qt_translations(QCoreApplication &app, const QLocale &system_locale, const QString &lang_variables,
                             const QString &translations_dir)
{
    if (!wants_japanese_qt_texts(system_locale, lang_variables))
        return false;
    // Owned by the application: a translator must outlive every text it answers for.
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ja"), translations_dir)) {
        console::log(QStringLiteral("translations"),
                     QStringLiteral("Qt's Japanese texts were not found in %1").arg(translations_dir));
        // Nothing was installed yet, so the translator can go now instead of staying with the
        // application unused.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

/*
 * Turns the argument list into one CommandLine result: run, show help, show the version, or fail
 * with a message. The parser walks the arguments once from left to right and returns at the first
 * help, version or faulty option, so whichever of these comes first decides. Qt's own options are
 * stepped over but not removed, because the application object reads them again from argv.
 * Printing and exit codes are left to the caller.
 */
#include "app/command_line.h"

#include "documents/document_files.h"

#include <QFileInfo>

namespace {

// Options QGuiApplication, QApplication and the xcb platform take themselves; the first group
// takes a value as the next argument unless it is given as -name=value.
const QStringList kQtOptionsWithValue = {
    QStringLiteral("platform"), QStringLiteral("platformpluginpath"), QStringLiteral("platformtheme"),
    QStringLiteral("plugin"),   QStringLiteral("qwindowgeometry"),    QStringLiteral("qwindowicon"),
    QStringLiteral("qwindowtitle"), QStringLiteral("session"),        QStringLiteral("display"),
    QStringLiteral("style"),    QStringLiteral("stylesheet"),         QStringLiteral("name"),
    QStringLiteral("title"),    QStringLiteral("geometry"),           QStringLiteral("visual"),
};
// These take no following argument, so the parser skips just the one word. An option that needs a
// value must not be listed here, or its value would be read as the document name.
const QStringList kQtFlags = {
    QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
    QStringLiteral("dograb"),  QStringLiteral("sync"),        QStringLiteral("qmljsdebugger"),
};

// Both texts go into a single arg() call, so a sequence such as %1 typed by the user is not
// replaced in turn.
CommandLine error(const QString &program, const QString &text)
{
    CommandLine result;
    result.action = CommandLine::Action::Error;
    result.message = QStringLiteral("%1: %2\nTry '%1 --help' for more information.").arg(program, text);
    return result;
}

} // namespace

CommandLine parse_command_line(const QStringList &arguments)
{
    // first() must not be called on an empty list, hence the fixed name.
    const QString program =
        arguments.isEmpty() ? QStringLiteral("penwick") : QFileInfo(arguments.first()).fileName();
    QStringList positional;
    bool options_ended = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // A lone dash counts as a name. After "--" even "-h" lands here, so "penwick -- -h" names
        // a document.
        if (options_ended || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            positional.append(arg);
            continue;
        }
        if (arg == QLatin1String("--")) {
            options_ended = true;
            continue;
        }
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            CommandLine result;
            result.action = CommandLine::Action::Help;
            return result;
        }
        if (arg == QLatin1String("-v") || arg == QLatin1String("--version")) {
            CommandLine result;
            result.action = CommandLine::Action::Version;
            return result;
        }
        // Qt reads its options with one dash or two, and a value either joined by '=' or next.
        QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        // For "--platform=xcb" the '=' is found at index 8, the name becomes "platform" and the
        // next argument is left alone.
        const qsizetype equals = name.indexOf(QLatin1Char('='));
        const bool joined_value = equals >= 0;
        if (joined_value)
            name.truncate(equals);
        if (kQtFlags.contains(name))
            continue;
        if (kQtOptionsWithValue.contains(name)) {
            // The increment runs only for a value that is not joined, and it consumes that value.
            // With "penwick -style" i becomes 2, which equals the size, so the option is reported
            // as incomplete.
            if (!joined_value && ++i >= arguments.size())
                return error(program, QStringLiteral("option '%1' needs a value").arg(arg));
            continue;
        }
        // A document whose name starts with a dash is still a document when it exists.
        if (QFileInfo(arg).isFile()) {
            positional.append(arg);
            continue;
        }
        return error(program, QStringLiteral("unknown option '%1'").arg(arg));
    }
    CommandLine result;
    // Only the first document named counts; later ones are ignored as before.
    if (!positional.isEmpty())
        result.startup_file = startup_file_argument({program, positional.first()});
    return result;
}

// Ends with its own newline, as the version text does, because main writes both with fputs, which
// adds none.
QString command_line_help(const QString &program)
{
    return QStringLiteral(
               "Usage: %1 [options] [file]\n"
               "Penwick, a Markdown editor with a live preview.\n"
               "\n"
               "Arguments:\n"
               "  file           Markdown document to open at start-up\n"
               "\n"
               "Options:\n"
               "  -h, --help     Show this help and exit\n"
               "  -v, --version  Show the version and exit\n"
               "  --             Treat every later argument as a file name\n"
               "\n"
               "Qt's own options (-platform, -style, -reverse, ...) are passed on to Qt.\n")
        .arg(program);
}

QString command_line_version(const QString &version, const QString &build_datetime)
{
    return QStringLiteral("Penwick %1 (built %2)\n").arg(version, build_datetime);
}

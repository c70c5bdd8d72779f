#include "ai/workers.h"
#include "app/command_line.h"
#include "app/help_menu.h"
#include "app/penwick.h"
#include "app/qt_translations.h"

#include "version_info.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    // Examined before the application object exists, as the program was started, so --help and
    // --version answer without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine command = parse_command_line(arguments);
    switch (command.action) {
    case CommandLine::Action::Help:
        std::fputs(command_line_help(QStringLiteral("penwick")).toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs(command_line_version(QStringLiteral(PENWICK_VERSION), QStringLiteral(PENWICK_BUILD_DATETIME))
                       .toLocal8Bit()
                       .constData(),
                   stdout);
        return 0;
    case CommandLine::Action::Error:
        std::fprintf(stderr, "%s\n", command.message.toLocal8Bit().constData());
        return 2;
    case CommandLine::Action::Run:
        break;
    }

    QApplication app(argc, argv);
    // The per-user settings folder is named after the application, whatever the file is called.
    QApplication::setApplicationName(QStringLiteral("penwick"));
    QApplication::setApplicationVersion(QStringLiteral(PENWICK_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(PENWICK_APP_ID));
    // Qt's standard buttons and file dialogs speak Japanese like the rest of the program.
    install_qt_translations(app, QLocale::system(), language_variables_from_environment(),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    set_version_info(VersionRecord{QStringLiteral(PENWICK_VERSION), QStringLiteral(PENWICK_BUILD_DATE),
                                   QStringLiteral(PENWICK_BUILD_DATETIME)});

    const std::optional<QString> &startup_file = command.startup_file;
    Penwick window(!startup_file.has_value());
    // The window as it was left; the last document too, unless another was named.
    window.restore_session(!startup_file.has_value());
    // Shown first: a document that cannot be opened says so over the window, not over nothing.
    window.show();
    if (startup_file)
        window.open_startup_file(*startup_file);
    // Asked once the window is on screen, so the question has something to stand over.
    QTimer::singleShot(0, &window, [&window] { window.offer_recovery(); });
    const int code = app.exec();
    // A request still under way is abandoned, not awaited; its thread must end before exit.
    AiWorker::abort_all_for_exit();
    // Everything the user cares about was written when the window closed. A preview page of a
    // very long document may still be half-way through its layout, which cannot be interrupted:
    // Ctrl+Q must not wait minutes for a page nobody will see.
    if (window.release_for_exit()) {
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    return code;
}

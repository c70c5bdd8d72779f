#include "ai/workers.h"
#include "app/help_menu.h"
#include "app/penwick.h"
#include "documents/document_files.h"

#include "version_info.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char *argv[])
{
    // Examined before the application object exists, as the program was started.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const std::optional<QString> startup_file = startup_file_argument(arguments);

    QApplication app(argc, argv);
    set_version_info(VersionRecord{QStringLiteral(PENWICK_VERSION), QStringLiteral(PENWICK_BUILD_DATE),
                                   QStringLiteral(PENWICK_BUILD_DATETIME)});

    Penwick window(!startup_file.has_value());
    if (startup_file)
        window.open_startup_file(*startup_file);
    window.show();
    const int code = app.exec();
    // A request still under way is abandoned, not awaited; its thread must end before exit.
    AiWorker::abort_all_for_exit();
    return code;
}

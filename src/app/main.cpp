#include "app/help_menu.h"
#include "app/penwick.h"

#include "version_info.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char *argv[])
{
    // Only the first argument is looked at; anything but an existing regular file is ignored.
    QString startup_file;
    if (argc > 1) {
        const QFileInfo info(QString::fromLocal8Bit(argv[1]));
        if (info.exists() && info.isFile())
            startup_file = info.absoluteFilePath();
    }

    QApplication app(argc, argv);
    set_version_info(VersionRecord{QStringLiteral(PENWICK_VERSION), QStringLiteral(PENWICK_BUILD_DATE),
                                   QStringLiteral(PENWICK_BUILD_DATETIME)});

    Penwick window(startup_file.isEmpty());
    if (!startup_file.isEmpty()) {
        window._load_file(startup_file);
        window.remember_file_info(startup_file);
        window.update_window_title(startup_file);
    }
    window.show();
    return app.exec();
}

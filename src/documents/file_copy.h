#pragma once
#include <QString>

// Copies contents, permissions and file times. Fails when the target exists already. A copy whose
// times or permissions could not be set still succeeds; error then holds a note saying so.
bool copy_file_unchanged(const QString &source, const QString &target, QString *error = nullptr);

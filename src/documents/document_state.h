#pragma once
#include <QString>
#include <optional>

// What the window knows about the document it shows.
struct DocumentState
{
    std::optional<QString> current_file;
    bool is_modified = false;
    // Set while the program itself replaces the text (loading, restoring), which is no edit.
    bool _suppress_modify_flag = false;
    QString last_file_path;
    QString last_file_name;
};

#pragma once
#include <QString>

// The standalone page of the HTML export: the custom style sheet and the converted fragment.
QString build_export_page(const QString &custom_css, const QString &body_html);

// The page the browser preview opens: its own fixed style sheet and the converted fragment.
QString build_browser_page(const QString &body_html);

// The file name an export suggests: the document's name with its last extension replaced by
// extension, or timestamp_name when there is no document; inside last_dir when one is known.
QString suggested_export_path(const QString &current_file, const QString &timestamp_name,
                              const QString &extension, const QString &last_dir);

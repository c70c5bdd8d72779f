#pragma once
#include <QString>

// The page the preview shows around a converted fragment.
QString build_preview_page(const QString &body_fragment);

// What the preview shows before the first refresh.
QString placeholder_page();

#pragma once
#include <QString>
#include <optional>

// Past some length a preview page costs more than it gives: the page is built by Qt's rich-text
// import and layout, whose time and memory grow faster than the text (a 2 MB manuscript took
// 14 s and 550 MB, 10 MB did not finish in four minutes and passed 2 GB). Above the limit the
// preview pauses and the editor goes on; it comes back once the text is short enough again.
struct PreviewLimits
{
    qsizetype characters = 2'000'000;
};

// Why no page is built for this text (the status bar's words), or nothing when one is.
std::optional<QString> preview_pause_reason(const QString &markdown, const PreviewLimits &limits);

// The notice the preview shows while it is paused.
QString preview_pause_notice(const QString &reason);

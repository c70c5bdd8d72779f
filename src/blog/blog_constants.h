#pragma once
#include <QtGlobal>
#include <algorithm>
#include <chrono>

namespace blog {

// The blog id of a single-site WordPress; the XML-RPC methods take it and ignore it.
inline constexpr int blog_id = 1;

// Creating a post is one database write on the blog's side, but a busy shared host can take
// a good while to answer; a minute covers that and still frees the blocked window.
inline constexpr std::chrono::milliseconds post_timeout{60000};

// The account check and the look-ups around a post (is the post still there, its address, is
// an image still in the media library) are single rows on the blog's side; half a minute is
// generous and keeps a dead address from holding the window long before anything is sent.
inline constexpr std::chrono::milliseconds check_timeout{30000};

// An upload carries the image as base64 (4/3 of its size): one minute for the server's own
// work plus one second for every 64 KiB sent (about 0.5 Mbit/s upstream), at most ten minutes.
// The blog's XML-RPC answers are a post id or a short struct; a few megabytes leave room for a
// chatty plugin. An upload's answer describes one file.
inline constexpr qint64 max_post_answer_bytes = 8 * 1024 * 1024;
inline constexpr qint64 max_upload_answer_bytes = 1024 * 1024;

inline std::chrono::milliseconds upload_timeout(qint64 file_bytes)
{
    const qint64 sent = file_bytes / 3 * 4 + 4096;
    const qint64 ms = 60000 + sent / 65536 * 1000;
    return std::chrono::milliseconds(std::min<qint64>(ms, 600000));
}

} // namespace blog

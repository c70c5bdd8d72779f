#pragma once
#include <QtGlobal>

// A field of /proc/self/status in KB (VmRSS, VmHWM), or -1.
qint64 status_kb(const char *field);

// Lets the kernel's peak-RSS mark start again from the current size.
void reset_peak_rss();

#pragma once
#include <QString>

// The built-in start-up document: shows every construct the preview renders.
QString builtin_sample_markdown();

#pragma once
#include "app/penwick_env.h"

// A window environment for benchmarks: everything in dir, secrets in memory (a benchmark must
// never touch the user's credential store), no message box waiting for a click, and no browser
// ever opened.
PenwickEnv bench_env(const QString &dir);

#pragma once
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Helpers shared by the fuzz targets. A target is one fuzz_<name>.cpp defining
// LLVMFuzzerTestOneInput; it may call these from LLVMFuzzerInitialize or per input.

// The input as text, as a file's bytes would reach the program (invalid UTF-8 replaced).
QString fuzz_text(const uint8_t *data, size_t size);

// Console lines (settings readers, renderers) go nowhere, so a run is not slowed by them.
void silence_console();

// Writes the input to path as a file's bytes, for readers that take a path; returns path.
QString write_fuzz_file(const QString &path, const uint8_t *data, size_t size);

// A QGuiApplication on the offscreen platform, for targets that need fonts or painting.
void ensure_gui_application();

// A property that must hold: otherwise the run stops here with a finding.
#define FUZZ_REQUIRE(condition)                                                                   \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "property failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)

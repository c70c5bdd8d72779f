/*
 * Turns an exception's text into a QString, reading it as UTF-8.
 */
#include "core/describe.h"

QString describe(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

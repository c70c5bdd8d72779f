#pragma once
#include <QString>
#include <exception>

// An exception's message for a console line or a status text.
QString describe(const std::exception &e);

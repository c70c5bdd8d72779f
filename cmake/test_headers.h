// Headers every test program includes, compiled once and shared by all of them (precompiled header).
#pragma once
#ifdef __cplusplus
#include "common_headers.h"
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#endif

#!/bin/sh
# Regenerates data/penwick.ico from draw_icon.cpp (needs g++, Qt 6 development files and ImageMagick).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -fPIC -o "$work/draw_icon" "$here/draw_icon.cpp" $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/draw_icon" "$work"
convert "$work"/penwick-16.png "$work"/penwick-24.png "$work"/penwick-32.png "$work"/penwick-48.png \
        "$work"/penwick-64.png "$work"/penwick-128.png "$work"/penwick-256.png "$here/../penwick.ico"

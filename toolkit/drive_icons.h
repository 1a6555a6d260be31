// The drive picker's icons, one per drive type: drawings of our own (SVG), sharp at any size and
// screen scale. Reading them takes the toolkit's SVG icon engine (Debian: libqt6svg6); without
// it the style's small drive pictures stand in.
#pragma once

#include <QIcon>

#include "drives/drive_table.h"

namespace toolkit {

QIcon DriveIcon(drives::DriveType type);

// The file of the fixed disk's drawing, which every picker shows first, for opening ahead of them.
QString FixedDiskDrawingFile();

}  // namespace toolkit

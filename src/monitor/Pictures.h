#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures, drawn in code so they stay crisp and consistent.
namespace pictures {

// Tree picture 0..22 (see monitor::Picture), 18 x 18 pixels, drawn anew.
QPixmap treePicture(int index);
// The same picture as an icon, drawn once and then shared by every tree entry.
const QIcon& treeIcon(int index);

enum class Button { Connect, Disconnect, Stop, Resume };
QIcon buttonIcon(Button which);

// The About box's logo, width x height pixels.
QPixmap logo(int width, int height);

// The program's icon, size x size pixels; the build installs it into the icon theme.
QPixmap appPicture(int size);
// The program's window icon.
QIcon appIcon();

} // namespace pictures

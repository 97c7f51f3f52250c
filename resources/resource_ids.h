// Resource ids, shared by the .rc, the window that loads the icon and
// make_icon.py, which writes the icon group that names the images.
#pragma once

// The icon group; LoadImageW picks the image of the size asked for.
#define IDI_APP 1
#define IDI_APP_32 30001
#define IDI_APP_16 30002

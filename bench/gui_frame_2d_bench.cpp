// The game-frame benchmark with 3D off: the same heavy level and moments,
// drawn through the surface images' loops (the display path a machine
// without 3D takes) at 16 and 32 bits, against the same SDL2 replay.
#define ZELKOR_FRAME_3D 0
#include "gui_frame_bench.cpp"

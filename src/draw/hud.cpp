// Status line, bottom lines, messages, compass and debug overlay.
#include "draw/draw.h"

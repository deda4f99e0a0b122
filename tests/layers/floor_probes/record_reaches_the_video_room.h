// A recorder choosing the video recorder itself, below the video recorder's room.
#include "host/video/video_recorder.h"

#pragma once

#include <maya/MStatus.h>
#include <maya/MTime.h>

// Playback. The current time and range are kept in the scene's user-interface unit.
class MAnimControl {
  public:
    static bool isPlaying();
    static MTime currentTime();
    // Fires "timeChanged" (on the calling thread).
    static MStatus setCurrentTime(const MTime& time);
    static MTime minTime();
    static MTime maxTime();
    static MStatus setMinTime(MTime newTime);
    static MStatus setMaxTime(MTime newTime);
    static MStatus playForward();
    static MStatus stop();
};

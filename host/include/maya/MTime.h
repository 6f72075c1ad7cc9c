#pragma once

#include <maya/MStatus.h>

class MTime {
  public:
    enum Unit {
        kInvalid = 0,
        kHours,
        kMinutes,
        kSeconds,
        kMilliseconds,
        kGames,      // 15 fps
        kFilm,       // 24 fps
        kPALFrame,   // 25 fps
        kNTSCFrame,  // 30 fps
        kShowScan,   // 48 fps
        kPALField,   // 50 fps
        kNTSCField,  // 60 fps
        k2FPS,
        k3FPS,
        k4FPS,
        k5FPS,
        k6FPS,
        k8FPS,
        k10FPS,
        k12FPS,
        k16FPS,
        k20FPS,
        k40FPS,
        k75FPS,
        k80FPS,
        k100FPS,
        k120FPS,
        k125FPS,
        k250FPS,
        k500FPS,
        k1000FPS,
        k1200FPS,
        k1500FPS,
        k2000FPS,
        k3000FPS,
        k6000FPS,
        k23_976FPS,  // 24000/1001
        k29_97FPS,   // 30000/1001
        k29_97DF,    // 30000/1001, drop-frame timecode
        k47_952FPS,  // 48000/1001
        k59_94FPS,   // 60000/1001
        k44100FPS,   // audio sample rates
        k48000FPS,
        // Rates from 150 to 750 that divide 6000 (250 and 500 are above).
        k150FPS,
        k200FPS,
        k240FPS,
        k300FPS,
        k375FPS,
        k400FPS,
        k600FPS,
        k750FPS,
        kUserDef,
        kLast
    };

    MTime() = default;
    MTime(double value, Unit unit = uiUnit());

    double value() const { return value_; }
    Unit unit() const { return unit_; }
    // The same instant in another unit. An invalid unit gives 0.
    double as(Unit unit) const;
    MStatus setValue(double value);
    MStatus setUnit(Unit unit);

    // The scene's user-interface unit (film by default).
    static Unit uiUnit();
    static MStatus setUIUnit(Unit unit);

  private:
    double value_ = 0.0;
    Unit unit_ = kFilm;
};

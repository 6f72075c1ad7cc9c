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

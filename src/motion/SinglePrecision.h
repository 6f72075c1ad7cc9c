#pragma once

// Rounding to single precision where the pose pipeline calls for it: positions in cm, the
// radians handed to the host, baked rotate keys, channel values.
//
// A plain static_cast<float> does not guarantee the rounding survives optimisation: g++ 12 at
// -O2 paired two adjacent double -> float -> double conversions in its SLP vectoriser and kept
// the doubles, so rotate X and Y came out unrounded while rotate Z, converted on its own, was
// right. The value goes through a volatile float instead. The compiler has to store it as a
// float and load that float back, whatever it does around the call (inlining, vectorising,
// link-time optimisation, any optimisation level); the cost is one store and one load.
// Tests check the results against constants worked out outside the code, so a new compiler
// that finds another way round this shows up in the normal test run.

// value rounded to the nearest float, widened back (exact). Any thread.
inline double roundToSingle(double value) {
    volatile float rounded = static_cast<float>(value);
    return rounded;
}

// value rounded to the nearest float, for float storage.
inline float toSingle(double value) {
    volatile float rounded = static_cast<float>(value);
    return rounded;
}

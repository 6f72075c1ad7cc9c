#pragma once

// Undo record of curve edits. The stand-in host keeps no undo, so it stays empty.
class MAnimCurveChange {
  public:
    MAnimCurveChange() = default;
};

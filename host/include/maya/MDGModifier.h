#pragma once

// Batched graph edits. The stand-in host applies every edit at once, so a modifier passed to a
// function set is accepted and left empty.
class MDGModifier {
  public:
    MDGModifier() = default;
};

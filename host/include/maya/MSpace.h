/*
 * Coordinate spaces for transform queries; kObject is another name for kPreTransform.
 */
#pragma once

class MSpace {
  public:
    enum Space {
        kInvalid = 0,
        kTransform,
        kPreTransform,
        kPostTransform,
        kWorld,
        kLast,
        kObject = kPreTransform
    };
};

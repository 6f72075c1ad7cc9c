/*
 * A growable list of plugs, as filled by MPlug::connectedTo.
 */
#pragma once

#include <maya/MPlug.h>
#include <maya/MStatus.h>

#include <vector>

class MPlugArray {
  public:
    MPlugArray() = default;

    unsigned int length() const { return static_cast<unsigned int>(items_.size()); }
    /* Lookup goes through vector::at, so an index at or past length() throws std::out_of_range. */
    const MPlug& operator[](unsigned int index) const { return items_.at(index); }
    MStatus append(const MPlug& plug);
    MStatus clear();

  private:
    std::vector<MPlug> items_;
};

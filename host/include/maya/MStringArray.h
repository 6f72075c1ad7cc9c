/*
 * A growable list of MStrings; the two-argument constructor starts it with length copies of
 * initial.
 */
#pragma once

#include <maya/MStatus.h>
#include <maya/MString.h>

#include <vector>

class MStringArray {
  public:
    MStringArray() = default;
    MStringArray(unsigned int length, const MString& initial) : items_(length, initial) {}

    unsigned int length() const { return static_cast<unsigned int>(items_.size()); }
    /* Both index operators use vector::at, so an index at or past length() throws
       std::out_of_range. */
    const MString& operator[](unsigned int index) const { return items_.at(index); }
    MString& operator[](unsigned int index) { return items_.at(index); }
    MStatus append(const MString& item);
    MStatus clear();

  private:
    std::vector<MString> items_;
};

#pragma once

#include <maya/MDagPath.h>
#include <maya/MFn.h>
#include <maya/MObject.h>
#include <maya/MStatus.h>

#include <cstdint>
#include <vector>

// Walks the DAG below the world. The nodes are listed when the iterator is built (or reset);
// siblings come in creation order.
class MItDag {
  public:
    enum TraversalType { kInvalidType = 0, kDepthFirst, kBreadthFirst };

    MItDag(TraversalType type = kDepthFirst, MFn::Type filter = MFn::kInvalid,
           MStatus* ReturnStatus = NULL);

    MStatus reset();
    bool isDone(MStatus* ReturnStatus = NULL) const;
    MStatus next();
    MStatus getPath(MDagPath& path) const;
    MObject currentItem(MStatus* ReturnStatus = NULL) const;

  private:
    TraversalType type_;
    MFn::Type filter_;
    std::vector<MObject> items_;
    std::size_t index_ = 0;
};

#pragma once
// Copies of scene nodes, as the host's "duplicate" command and MFnDagNode::duplicate make them.

#include "HostState.h"

#include <cstdint>
#include <string>

namespace standin::detail {

// Whether the host takes name for a new node: a letter or '_' first, then letters, digits and
// '_', at most 255 characters.
bool validNodeName(const std::string& name);

// The name the host gives a new node asked to be called wanted: wanted itself while no node (DAG
// node or curve) has that short name; otherwise its trailing number moved on to the first free
// one ("cam1" -> "cam2", "camTake" -> "camTake1", "cam007" -> "cam8"). wanted must be valid.
std::string freeNodeNameLocked(const std::string& wanted);

// Copies the transform source with everything below it as a new sibling of source. The copy's
// root is named freeNodeNameLocked(name), or after source when name is empty; its camera shapes
// are named after it ("camTake" -> "camTakeShape", the next free name when that is taken); the
// nodes further down keep their names, under the new root. Attribute values are copied,
// and every curve that drives a copied attribute is copied into a new curve with the same keys
// that drives the copy's attribute. Returns the new root, or nullptr with *error set (the scene
// unchanged) when source is not a live transform or name is not valid. Host lock held.
Node* duplicateLocked(std::uint64_t source, const std::string& name, std::string* error);

}  // namespace standin::detail

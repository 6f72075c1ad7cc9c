#pragma once
// Basic types shared by the host API headers.

#include <cstddef>
#include <cstdint>

class MSyntax;

// Identifies a registered callback; 0 is never a valid id.
typedef std::uintptr_t MCallbackId;

// Returns a new command object; the host owns and deletes it.
typedef void* (*MCreatorFunction)();
typedef MSyntax (*MCreateSyntaxFunction)();

// Plug-in entry points are looked up by their unmangled names but called as C++ functions that
// return MStatus, so clang's warning about a C-linkage function returning a class does not apply.
#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#ifdef __clang__
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

/*
 * Defines the shared null object; a null object matches no function type, and other objects defer
 * to typeIncludes.
 */
#include <maya/MObject.h>

#include "HostState.h"

const MObject MObject::kNullObj;

bool MObject::hasFn(MFn::Type type) const {
    return !isNull() && standin::detail::typeIncludes(type_, type);
}

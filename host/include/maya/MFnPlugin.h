#pragma once

#include <maya/MFnBase.h>
#include <maya/MStringArray.h>
#include <maya/MTypes.h>

// Registration services for the plug-in being loaded or unloaded. Attach it to the MObject the
// host passes to initializePlugin/uninitializePlugin.
class MFnPlugin : public MFnBase {
  public:
    MFnPlugin(MObject& obj, const char* vendor = "Unknown", const char* version = "Unknown",
              const char* requiredApiVersion = "Any", MStatus* ReturnStatus = NULL);

    // Fails when the name is already registered.
    MStatus registerCommand(const MString& commandName, MCreatorFunction creatorFunction,
                            MCreateSyntaxFunction createSyntaxFunction = NULL);
    // Fails when this plug-in registered no command of that name.
    MStatus deregisterCommand(const MString& commandName);

    // Returns the names of the items created (one item).
    MStringArray addMenuItem(const MString& menuItemName, const MString& parentName,
                             const MString& commandName, const MString& commandParams,
                             bool needOptionBox = false, const MString* optBoxFunction = NULL,
                             MStatus* retStatus = NULL, const MString* extraArgs = NULL);
    MStatus removeMenuItem(MStringArray& menuItemNames);

    MString vendor(MStatus* ReturnStatus = NULL) const;
    MString version(MStatus* ReturnStatus = NULL) const;
};

// The API version a plug-in is built against, exported for the host to read. The one translation
// unit of a plug-in that holds initializePlugin includes this header plainly and so defines it;
// every other unit that includes it defines MNoVersionString first.
#ifndef MNoVersionString
PLUGIN_EXPORT const char MApiVersion[] = "20180000";
#endif

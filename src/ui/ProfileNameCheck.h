#pragma once

#include <string>

// Whether a name typed for a new profile may become a file name in the profiles folder: no path
// separator, no "..", no control character and none of the characters a file name cannot hold
// on either platform (< > : " | ? *). The empty name is allowed (it names the file ".xml").
bool isAcceptableProfileName(const std::string& name);

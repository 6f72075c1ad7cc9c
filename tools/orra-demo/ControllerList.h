#pragma once
// --list-controllers: what the device layer finds, so that an operator can check that a pad is
// seen (and readable) before starting a session.

#include <string>

namespace orra::demo {

// Enumerates the game controllers (the virtual ones of controllerFile when it is not empty, else
// the real ones under /dev/input) and prints each with its device name, type name, GUID and
// objects, then the controllers that could not be opened. Returns the exit status: 0 when the
// enumeration ran (whether or not it found a controller), 1 when it failed, 2 for a bad file.
int listControllers(const std::string& controllerFile);

}  // namespace orra::demo

#pragma once

class Mediator;

// Controller start-up shared by the launch command and the controller tab's Detect button.
// Main thread only; both may show modal message boxes through the prompt interface.

// Enumerates controllers until at least one is attached or the operator presses Cancel.
void enumerateControllersUntilAccepted(Mediator& mediator);

// Loads the persisted profile, or the maker's default for the attached controllers, from
// profilesFolder silently; when that fails, or when no profile was persisted and the maker's
// default has no file, creates the default profile "OrraDefault" (an error line when even that
// fails). profileName becomes the name in use.
void loadStartupProfile(Mediator& mediator);

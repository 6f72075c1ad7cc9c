/*
 * Storage for the two shared folder texts, both empty at start.
 */
#include "mediator/ShellFolders.h"

char installFolder[kInstallFolderSize] = "";
char profilesFolder[kProfilesFolderSize] = "";

#pragma once

// watch_for_fork makes a fork safe for the bridge, once per load: the
// process forks between calls, never in the middle of one, and the child
// starts with the bridge uninitialised, its locks free, no session open and
// no application mutex, so that its C_Initialize works as in a new process.
// Called by C_Initialize under lifecycle_lock. Windows has no fork.
void watch_for_fork();

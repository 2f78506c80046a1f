// What the stand-in does differently by system.
#pragma once

// The stand-in's process id, as the system's tools name it, for its log.
long standinProcessId();

// The argument with which the stand-in only waits until killed.
inline constexpr const char* kLingerWord = "linger";

// Starts a child (a copy of the stand-in, `self`, run with kLingerWord)
// that inherits the standard streams and waits until killed. Returns its
// process id, 0 when it could not start.
long startLingeringChild(const char* self);

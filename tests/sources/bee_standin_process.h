// The stand-in's process id, as the system's tools name it, for its log.
#pragma once

long standinProcessId();

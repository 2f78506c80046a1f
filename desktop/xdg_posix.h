// The per-user base folders of the XDG base-directory and user-dirs
// conventions, as read from the environment. Thread-safe as long as nobody
// changes the environment meanwhile.
#pragma once

#include <filesystem>

namespace murmuro {

// $HOME, else the home folder of the user database (getpwuid) for a
// process started without HOME (cron, service managers); an empty path when
// neither names one.
std::filesystem::path homeFolder();

// The base folder that `variable` names ("XDG_CONFIG_HOME",
// "XDG_DATA_HOME"), or `homeRelative` under the home folder when the
// variable is unset, empty or relative (the convention says to ignore
// relative values). An empty path when neither is known.
std::filesystem::path xdgBaseFolder(const char* variable, const char* homeRelative);

}  // namespace murmuro

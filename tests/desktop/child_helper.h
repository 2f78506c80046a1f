// A small child program for the process tests. Its first argument picks
// what it does:
//   args A B ...   writes each further argument on a line of its own
//   env NAME       writes the value of NAME (nothing when unset)
//   both           writes "out" to standard output, "err" to standard error
//   spew N         writes N bytes of "x"
//   exit N         ends with exit code N
//   sleep          sleeps for a minute
#pragma once

#include <string>
#include <vector>

int helperMain(const std::vector<std::string>& args);

// Platform parts.
std::string helperEnv(const std::string& name);

// A small child program for the process tests. Its first argument picks
// what it does:
//   args A B ...   writes each further argument on a line of its own
//   env NAME       writes the value of NAME (nothing when unset)
//   both           writes "out" to standard output, "err" to standard error
//   spew N         writes N bytes of "x"
//   exit N         ends with exit code N
//   sleep          sleeps for a minute
// With MU_HELPER_RECORD set, it instead writes its program name and every
// argument, one a line, then "END", to the file that the variable names
// (standing in for a browser, which gets no mode argument).
#pragma once

#include <string>
#include <vector>

int helperMain(const std::string& program, const std::vector<std::string>& args);

// Platform parts.
std::string helperEnv(const std::string& name);

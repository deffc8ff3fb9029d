#pragma once

#include <stdexcept>

// A browser's answer that the scripting layer could not read.
class ScriptingException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

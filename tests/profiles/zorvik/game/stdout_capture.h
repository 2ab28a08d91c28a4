#pragma once

// Collects what the code under test prints on standard output.

#include <iostream>
#include <sstream>
#include <string>

namespace zorvik::game::testing {

class StdoutCapture {
public:
    StdoutCapture() : previous_(std::cout.rdbuf(text_.rdbuf())) {}
    ~StdoutCapture() { std::cout.rdbuf(previous_); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // What was printed since the last take.
    std::string take() {
        std::string out = text_.str();
        text_.str({});
        return out;
    }

private:
    std::ostringstream text_;
    std::streambuf* previous_;
};

}  // namespace zorvik::game::testing

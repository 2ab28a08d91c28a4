#pragma once

// Collects what the code under test prints on a standard stream.

#include <iostream>
#include <sstream>
#include <string>

namespace zorvik::game::testing {

class StreamCapture {
public:
    explicit StreamCapture(std::ostream& stream) : stream_(stream), previous_(stream.rdbuf(text_.rdbuf())) {}
    ~StreamCapture() { stream_.rdbuf(previous_); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // What was printed since the last take.
    std::string take() {
        std::string out = text_.str();
        text_.str({});
        return out;
    }

private:
    std::ostream& stream_;
    std::ostringstream text_;
    std::streambuf* previous_;
};

class StdoutCapture : public StreamCapture {
public:
    StdoutCapture() : StreamCapture(std::cout) {}
};

class StderrCapture : public StreamCapture {
public:
    StderrCapture() : StreamCapture(std::cerr) {}
};

}  // namespace zorvik::game::testing

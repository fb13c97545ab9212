#pragma once

// In-process stand-ins for the console and the signal seam.

#include <string>

#include "platform/Platform.h"

namespace vantelos::testing {

// Captures standard output; the terminal answers are set by the test.
class CapturingConsole final : public platform::Console {
public:
    void writeOut(std::string_view bytes) override { output.append(bytes); }
    void writeErr(std::string_view bytes) override { errors.append(bytes); }
    bool stdinIsTerminal() override { return inputIsTerminal; }
    bool stdoutIsTerminal() override { return outputIsTerminal; }
    void awaitKeyPress() override { ++keyWaits; }

    std::string output;
    std::string errors;
    bool inputIsTerminal = false;
    bool outputIsTerminal = false;
    int keyWaits = 0;
};

// Counts holds and releases instead of touching the process's signal mask.
class RecordingSignals final : public platform::Signals {
public:
    void letFailingWritesReport() override { ++failingWritesReportCalls; }
    void holdInterrupts() override {
        ++depth;
        ++holds;
    }
    void releaseInterrupts() override { --depth; }

    int failingWritesReportCalls = 0;
    int holds = 0;
    int depth = 0;
};

}  // namespace vantelos::testing

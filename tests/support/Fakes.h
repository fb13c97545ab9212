#pragma once

// In-process stand-ins for the console, the signal seam and the identity
// calls.

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

// Answers the identity calls from its settings and logs each step, without
// touching the process's own identity. A step named in `failing` fails with
// EPERM; the owners are looked up by path, a path it does not know is missing.
class FakeIdentity final : public platform::Identity {
public:
    bool effectiveUserIsRoot() override { return root; }
    platform::OwnerResult ownerOf(const std::string& path) override {
        calls.push_back("lstat " + path);
        const auto found = owners.find(path);
        if (found == owners.end()) return {0, 0, platform::Refusal::missingFile, ENOENT};
        return found->second;
    }
    platform::AccountResult account(std::uint32_t user) override {
        calls.push_back("getpwuid " + std::to_string(user));
        if (failing == "getpwuid") return {false, {}, 0, EIO};
        const auto found = accounts.find(user);
        if (found == accounts.end()) return {};
        return found->second;
    }
    int takeGroupsOf(const std::string& name, std::uint32_t group) override {
        return step("initgroups " + name + " " + std::to_string(group), "initgroups");
    }
    int takeOnlyGroup(std::uint32_t group) override {
        return step("setgroups " + std::to_string(group), "setgroups");
    }
    int setGroup(std::uint32_t group) override {
        return step("setgid " + std::to_string(group), "setgid");
    }
    int setUser(std::uint32_t user) override {
        // Root's rights cannot be taken back once given up, unless told otherwise.
        if (user == 0 && !wayBack) {
            calls.emplace_back("setuid 0");
            return EPERM;
        }
        return step("setuid " + std::to_string(user), "setuid");
    }

    bool root = true;
    std::map<std::string, platform::OwnerResult> owners;
    std::map<std::uint32_t, platform::AccountResult> accounts;
    std::string failing;   // initgroups, setgroups, setgid, setuid or getpwuid
    bool wayBack = false;  // setuid(0) succeeds after the switch
    std::vector<std::string> calls;

private:
    int step(std::string call, const std::string& name) {
        calls.push_back(std::move(call));
        return failing == name ? EPERM : 0;
    }
};

}  // namespace vantelos::testing

// Windows has no root whose rights a run could give up: a scheduled task
// runs under the account it names, so the seam has nothing to do here.

#include <cstdint>
#include <string>

#include "platform/Platform.h"
#include "platform/windows/Windows.h"

namespace vantelos::platform {

namespace {

class HostIdentity final : public Identity {
public:
    bool effectiveUserIsRoot() override { return false; }
    OwnerResult ownerOf(const std::string&) override {
        return {0, 0, Refusal::otherRefusal, ERROR_CALL_NOT_IMPLEMENTED};
    }
    AccountResult account(std::uint32_t) override {
        return {false, {}, 0, ERROR_CALL_NOT_IMPLEMENTED};
    }
    int takeGroupsOf(const std::string&, std::uint32_t) override {
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
    int takeOnlyGroup(std::uint32_t) override { return ERROR_CALL_NOT_IMPLEMENTED; }
    int setGroup(std::uint32_t) override { return ERROR_CALL_NOT_IMPLEMENTED; }
    int setUser(std::uint32_t) override { return ERROR_CALL_NOT_IMPLEMENTED; }
};

}  // namespace

Identity& hostIdentity() {
    static HostIdentity identity;
    return identity;
}

}  // namespace vantelos::platform

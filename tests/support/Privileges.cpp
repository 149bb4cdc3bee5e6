#include "support/Privileges.h"

#include <linux/capability.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessaly::test {

namespace {

struct TCaps {
    __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3]{};
};

// The capabilities that let a process read, write and search past permission bits.
constexpr unsigned Powers = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

TCaps Current() {
    TCaps caps;
    if (syscall(SYS_capget, &caps.Header, caps.Data) != 0)
        throw std::runtime_error("capget failed");
    return caps;
}

void Set(TCaps& caps) {
    if (syscall(SYS_capset, &caps.Header, caps.Data) != 0)
        throw std::runtime_error("capset failed");
}

} // namespace

TNoRootPowers::TNoRootPowers() {
    TCaps caps = Current();
    if (!(caps.Data[0].effective & Powers))
        return;
    // Only the effective set: the permitted one keeps them for the destructor to take back.
    caps.Data[0].effective &= ~Powers;
    Set(caps);
    Dropped = true;
}

TNoRootPowers::~TNoRootPowers() {
    if (!Dropped)
        return;
    TCaps caps = Current();
    caps.Data[0].effective |= caps.Data[0].permitted & Powers;
    try {
        Set(caps);
    } catch (const std::exception&) {
    }
}

} // namespace tessaly::test

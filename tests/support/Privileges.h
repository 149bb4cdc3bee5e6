// Permission bits for root too: CI runs the tests as root, whose capabilities pass over them.
#pragma once

namespace tessaly::test {

// While it lives, the calling thread (and the threads it starts) has no power to pass over
// file permission bits, as an ordinary user. Without such powers to begin with, nothing changes.
class TNoRootPowers {
public:
    TNoRootPowers();
    ~TNoRootPowers();
    TNoRootPowers(const TNoRootPowers&) = delete;
    TNoRootPowers& operator=(const TNoRootPowers&) = delete;

private:
    bool Dropped = false;
};

} // namespace tessaly::test

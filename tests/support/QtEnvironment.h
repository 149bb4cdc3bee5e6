// One Qt application object for a whole test program, made before its first test and gone
// after its last, on the offscreen platform unless the environment names another.
#pragma once

#include <QtGlobal>

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace tessaly::test {

template <class TApp> class TQtEnvironment : public ::testing::Environment {
public:
    explicit TQtEnvironment(std::string name) : Name(std::move(name)) {}
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        Argv[0] = Name.data();
        App = std::make_unique<TApp>(Argc, Argv);
    }
    void TearDown() override { App.reset(); }

private:
    std::string Name;
    int Argc = 1; // the application keeps a reference to it
    char* Argv[2] = {nullptr, nullptr};
    std::unique_ptr<TApp> App;
};

// For a namespace-scope constant: gtest owns the environment.
template <class TApp>::testing::Environment* AddQtEnvironment(std::string programName) {
    return ::testing::AddGlobalTestEnvironment(new TQtEnvironment<TApp>(std::move(programName)));
}

} // namespace tessaly::test

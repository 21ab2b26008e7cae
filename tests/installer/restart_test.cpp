// The restart checks over the layer: the scenarios of restart_scenarios.h with the layer's
// simulated restart as the referee. restart_under_wine.py runs the same scenarios around Wine's.
#include "layer_control.h"
#include "platform_test_support.h"
#include "restart_scenarios.h"
#include "system_control.h"

namespace test {
namespace {

TEST(Restart, BothWaysOfSchedulingRemoveEverythingTheRestartMay) {
    layer::ResetLayer();
    ScratchFolder scratch;
    ASSERT_TRUE(CreateDirectoryA((scratch / "windows").c_str(), nullptr));
    layer::SetWindowsFolder(PlatformName(scratch / "windows"));
    const std::string base = PlatformName(scratch / "base");
    ASSERT_TRUE(CreateDirectoryA(base.c_str(), nullptr));

    std::string problem;
    const std::vector<std::string> expected = restart::Prepare(base, problem);
    ASSERT_EQ(problem, "");
    std::vector<std::string> registered;
    for (const layer::PendingOperation& operation : layer::PendingOperations()) {
        registered.push_back(operation.from);
        EXPECT_EQ(operation.to, "") << operation.from;
    }
    EXPECT_EQ(registered, expected);

    layer::SimulateRestart();
    EXPECT_EQ(restart::Check(base), std::vector<std::string>{});
    layer::ResetLayer();
}

} // namespace
} // namespace test

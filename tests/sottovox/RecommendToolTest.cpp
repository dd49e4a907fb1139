#include "ChildProcess.h"

#include "sottovox/Sottovox.h"

#include <gtest/gtest.h>

namespace {

// The tool prints the package's own recommendation for this machine, with no model and no network.
TEST(RecommendTool, PrintsTheRecommendedAndSupportedModelsOfThisMachine)
{
    const sottovox::ModelSupport support = sottovox::Sottovox::localModelSupport();
    ASSERT_FALSE(support.defaultModel.empty());
    const auto run = ChildProcess::run({SOTTOVOX_CLI, "--recommend"});
    EXPECT_EQ(run.status, 0);
    std::string supported;
    for (const std::string& name : support.supported)
        supported += (supported.empty() ? "" : ", ") + name;
    EXPECT_NE(run.output.find("Recommended: " + support.defaultModel + "\nSupported: " + supported + "\nNot supported: "),
              std::string::npos)
        << run.output;
}

} // namespace

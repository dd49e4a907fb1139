// Main of the tool tests: a throwaway home, so no tool run here touches a user's models, and anything a
// tool would download goes to a port nothing listens on.
#include "../support/ThrowawayHome.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const ThrowawayHome home("tools-test");
    if (!home.made())
        return 1;
    for (const char* name : {"REGISTRY_URL", "MODEL_REGISTRY_URL", "SOTTOVOX_HUB_ENDPOINT"})
        setenv(name, "http://127.0.0.1:9", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
